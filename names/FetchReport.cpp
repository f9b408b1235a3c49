// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/FetchReport.h"

#include "record/PlainName.h"

#include <QStringDecoder>

namespace {

// At most `limit` characters, never half of a surrogate pair.
QString cut(QString text, qsizetype limit)
{
    if (text.size() > limit) {
        text.truncate(limit);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

QByteArray line(const char* key, const QString& value, qsizetype limit)
{
    return QByteArray(key) + ' ' + cut(plainName(value), limit).toUtf8() + '\n';
}

class ReportReader
{
public:
    explicit ReportReader(const QString& text) : m_lines(text.split(QLatin1Char('\n'))) {}

    bool atEnd() const { return m_next == m_lines.size(); }
    bool nextIs(QLatin1String key) const
    {
        if (atEnd())
            return false;
        const QString& line = m_lines.at(m_next);
        return line.startsWith(key) && line.size() > key.size() && line.at(key.size()) == u' ';
    }
    // The value of the next line when it carries `key`, is plain text and within the limit.
    std::optional<QString> take(QLatin1String key, qsizetype limit)
    {
        if (!nextIs(key))
            return std::nullopt;
        QString value = m_lines.at(m_next).mid(key.size() + 1);
        if (value.size() > limit || plainName(value) != value)
            return std::nullopt;
        ++m_next;
        return value;
    }

private:
    QStringList m_lines;
    qsizetype m_next = 0;
};

// Canonical digits only, so that a report reads back to the very text it was written as.
std::optional<qint64> numberFrom(const QString& text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

// Milliseconds of the steady clock: some 30,000 years fit.
constexpr qsizetype kMaxTimeDigits = 15;
constexpr qint64 kLatestTime = 999'999'999'999'999;

} // namespace

QByteArray writeFetchReport(const FetchReport& report)
{
    const QString location =
        report.location.size() > kMaxReportHeaderChars ? QString() : report.location;
    const qint64 sent = report.sentAt ? report.sentAt->count() : -1;
    QByteArray text = "status " + QByteArray::number(qBound(0, report.status, 999)) + '\n' +
                      "sent " +
                      (sent >= 0 && sent <= kLatestTime ? QByteArray::number(sent) : QByteArray()) +
                      '\n' + line("retry-after", report.retryAfter, kMaxReportHeaderChars) +
                      line("location", location, kMaxReportHeaderChars) +
                      line("error", report.error, kMaxReportHeaderChars);
    if (report.names && !report.names->trackTitles.isEmpty()) {
        text += line("title", report.names->title, kMaxReportNameChars);
        text += line("artist", report.names->artist, kMaxReportNameChars);
        const QString& release = report.names->releaseId;
        text += "release " + (isMusicBrainzId(release) ? release.toLatin1() : QByteArray()) + '\n';
        for (const QString& track : report.names->trackTitles.mid(0, kMaxReportTracks))
            text += line("track", track, kMaxReportNameChars);
    }
    return text;
}

std::optional<FetchReport> readFetchReport(const QByteArray& text)
{
    if (text.size() > kMaxFetchReportBytes || !text.endsWith('\n'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text.chopped(1));
    if (utf8.hasError())
        return std::nullopt;

    ReportReader reader(decoded);
    const std::optional<QString> status = reader.take(QLatin1String("status"), 3);
    const std::optional<qint64> code = status ? numberFrom(*status, 3) : std::nullopt;
    const std::optional<QString> sent = reader.take(QLatin1String("sent"), kMaxTimeDigits);
    const std::optional<qint64> sentAt =
        sent && !sent->isEmpty() ? numberFrom(*sent, kMaxTimeDigits) : std::nullopt;
    if (!sent || (!sent->isEmpty() && !sentAt))
        return std::nullopt;
    FetchReport report;
    const auto retryAfter = reader.take(QLatin1String("retry-after"), kMaxReportHeaderChars);
    const auto location = reader.take(QLatin1String("location"), kMaxReportHeaderChars);
    const auto error = reader.take(QLatin1String("error"), kMaxReportHeaderChars);
    if (!code || !retryAfter || !location || !error)
        return std::nullopt;
    report.status = int(*code);
    if (sentAt)
        report.sentAt = std::chrono::milliseconds(*sentAt);
    report.retryAfter = *retryAfter;
    report.location = *location;
    report.error = *error;
    if (reader.atEnd())
        return report;

    const auto title = reader.take(QLatin1String("title"), kMaxReportNameChars);
    const auto artist = reader.take(QLatin1String("artist"), kMaxReportNameChars);
    const auto release = reader.take(QLatin1String("release"), kMaxReportIdChars);
    if (!title || !artist || !release || !(release->isEmpty() || isMusicBrainzId(*release)))
        return std::nullopt;
    DiscNames names{*title, *artist, {}, *release};
    while (reader.nextIs(QLatin1String("track")) && names.trackTitles.size() < kMaxReportTracks) {
        const auto track = reader.take(QLatin1String("track"), kMaxReportNameChars);
        if (!track)
            return std::nullopt;
        names.trackTitles << *track;
    }
    if (!reader.atEnd() || names.trackTitles.isEmpty())
        return std::nullopt;
    report.names = std::move(names);
    return report;
}
