#include "FetchReport.h"

namespace {

// A header value on one line: line ends would shift the body.
QByteArray oneLine(QByteArray text)
{
    return text.replace('\n', ' ').replace('\r', ' ');
}

} // namespace

QByteArray writeFetchReport(const FetchReport& report)
{
    return QByteArray::number(report.status) + '\n' + oneLine(report.retryAfter) + '\n' +
           oneLine(report.error.toUtf8()) + '\n' + report.body;
}

std::optional<FetchReport> readFetchReport(const QByteArray& text)
{
    const qsizetype statusEnd = text.indexOf('\n');
    const qsizetype retryEnd = statusEnd < 0 ? -1 : text.indexOf('\n', statusEnd + 1);
    const qsizetype errorEnd = retryEnd < 0 ? -1 : text.indexOf('\n', retryEnd + 1);
    if (errorEnd < 0)
        return std::nullopt;
    FetchReport report;
    bool isNumber = false;
    report.status = text.left(statusEnd).toInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    report.retryAfter = text.mid(statusEnd + 1, retryEnd - statusEnd - 1);
    report.error = QString::fromUtf8(text.mid(retryEnd + 1, errorEnd - retryEnd - 1));
    report.body = text.mid(errorEnd + 1);
    return report;
}
