// zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES
// One GET for the player's name lookup; the answer goes to standard output as a FetchReport.
// The body is cut at MAX-BYTES + 1 bytes, so the player can tell an answer that is too large.
#include "FetchReport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool writeAll(const QByteArray& data)
{
    return std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
           std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A lookup nobody waits for any more is not finished.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool timeoutRead = false;
    bool maxRead = false;
    const int timeoutMs = args.value(3).toInt(&timeoutRead);
    const qint64 maxBytes = args.value(4).toLongLong(&maxRead);
    const QUrl url(args.value(1), QUrl::StrictMode);
    if (args.size() != 5 || !timeoutRead || !maxRead || timeoutMs <= 0 || maxBytes <= 0 ||
        !url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        std::fputs("usage: zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES\n", stderr);
        return 2;
    }

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, args.at(2));
    request.setRawHeader("Accept", "application/json");
    // Never from https to http; certificates are checked as Qt always does.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.get(request);

    FetchReport report;
    bool tooLarge = false;
    const auto readSome = [&] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        report.body +=
            reply->read(std::min(reply->bytesAvailable(), maxBytes + 1 - report.body.size()));
        if (!tooLarge && (report.body.size() > maxBytes || announced > maxBytes)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, readSome);
    QObject::connect(reply, &QNetworkReply::finished, &app, &QCoreApplication::quit);
    app.exec();
    if (!tooLarge)
        readSome();

    report.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    report.retryAfter = reply->rawHeader("Retry-After").trimmed();
    if (tooLarge)
        report.error = QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
    else if (reply->error() != QNetworkReply::NoError)
        report.error = reply->errorString();
    return writeAll(writeFetchReport(report)) ? 0 : 1;
}
