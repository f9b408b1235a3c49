#include "DiscNameLookup.h"

#include "FetchReport.h"
#include "MusicBrainzAnswer.h"
#include "NamesLog.h"
#include "ZeltrixPrivateFiles.h"
#include "ZeltrixVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMaxAnswerBytes = 1 << 20;
// The report's three header lines, with room to spare.
constexpr qint64 kMaxReportBytes = kMaxAnswerBytes + 1 + 8192;
// A Retry-After longer than this is not waited for: the disc is named another time.
constexpr std::chrono::seconds kLongestRetryWait{60};
const QString kDefaultServer = QStringLiteral("https://musicbrainz.org");

// Seconds, or an HTTP date; nullopt when absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfter(const QByteArray& value)
{
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber && seconds >= 0)
        return std::chrono::seconds(std::min<qint64>(seconds, 24 * 3600));
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(
        std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
}

} // namespace

DiscNameLookup::DiscNameLookup(QUrl server, QObject* parent)
    : QObject(parent), m_server(std::move(server))
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer); // the service counts to the second; never early
    m_deadline.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &DiscNameLookup::send);
    connect(&m_deadline, &QTimer::timeout, this, &DiscNameLookup::timedOut);
}

DiscNameLookup::~DiscNameLookup()
{
    cancel();
}

QUrl DiscNameLookup::serverFromEnvironment(bool offline)
{
    if (offline)
        return {};
    const QString setting = qEnvironmentVariable("ZELTRIX_MUSICBRAINZ").trimmed();
    if (setting.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return {};
    if (setting.isEmpty())
        return QUrl(kDefaultServer);
    const QUrl url(setting, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        qCWarning(lcNames)
            << "ZELTRIX_MUSICBRAINZ is not an http or https address; lookups are off";
        return {};
    }
    return url;
}

QString DiscNameLookup::defaultFetcher()
{
    return ZeltrixPrivateFile(QCoreApplication::applicationDirPath(),
                              QStringLiteral("zeltrix-fetch"));
}

void DiscNameLookup::lookup(const QString& key, const LookupToc& toc)
{
    cancel();
    if (!isEnabled())
        return;
    const std::optional<MusicBrainzToc> ids = musicBrainzToc(toc);
    m_key = key;
    if (!ids) {
        giveUp(QStringLiteral("no disc ID for this table of contents"));
        return;
    }
    m_toc = *ids;
    m_stage = Stage::ByDiscId;
    m_retried = false;
    sendWhenAllowed();
}

void DiscNameLookup::cancel()
{
    m_wait.stop();
    m_deadline.stop();
    if (m_fetch) {
        QProcess* fetch = m_fetch;
        m_fetch = nullptr;
        fetch->disconnect(this);
        fetch->kill();
        fetch->deleteLater();
    }
    m_key.clear();
}

void DiscNameLookup::sendWhenAllowed()
{
    using namespace std::chrono;
    const milliseconds since{m_sinceLastRequest.isValid() ? m_sinceLastRequest.elapsed()
                                                          : m_interval.count()};
    m_wait.start(std::max(milliseconds(0), m_interval - since));
}

QUrl DiscNameLookup::requestUrl() const
{
    QUrl url = m_server;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool byToc = m_stage == Stage::ByToc;
    // "-" in place of the ID asks for the table of contents alone.
    url.setPath(path + QStringLiteral("/ws/2/discid/") +
                (byToc ? QStringLiteral("-") : m_toc.discId));
    QString query = QStringLiteral("inc=artist-credits+recordings&fmt=json&cdstubs=no");
    if (byToc)
        query += QStringLiteral("&toc=") +
                 QString(m_toc.toc).replace(QLatin1Char(' '), QLatin1Char('+'));
    url.setQuery(query);
    return url;
}

void DiscNameLookup::send()
{
    const QUrl url = requestUrl();
    qCDebug(lcNames) << "asking" << url.toString();
    m_answer.clear();
    m_timedOut = false;
    m_tooLarge = false;
    m_sinceLastRequest.start();
    m_fetch = new QProcess(this);
    m_fetch->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_fetch, &QProcess::readyReadStandardOutput, this, &DiscNameLookup::readSome);
    connect(m_fetch, &QProcess::finished, this, &DiscNameLookup::finish);
    connect(m_fetch, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(); // the only failure not followed by finished()
    });
    m_deadline.start(m_timeout);
    if (m_fetcher.isEmpty())
        m_fetcher = defaultFetcher();
    const QString userAgent =
        QStringLiteral("zeltrix-cdplayer/%1 ( %2 )")
            .arg(QLatin1String(kZeltrixVersion), QLatin1String(kZeltrixContact));
    m_fetch->start(m_fetcher,
                   {url.toString(QUrl::FullyEncoded), userAgent, QString::number(m_timeout.count()),
                    QString::number(kMaxAnswerBytes)});
}

void DiscNameLookup::readSome()
{
    if (!m_fetch)
        return;
    // What has come, not read(limit): that would reserve the whole limit for every chunk.
    m_answer += m_fetch->readAllStandardOutput();
    if (m_answer.size() > kMaxReportBytes) {
        m_tooLarge = true;
        m_fetch->kill(); // finish() follows
    }
}

void DiscNameLookup::timedOut()
{
    if (!m_fetch)
        return;
    m_timedOut = true;
    m_fetch->kill(); // finish() follows
}

void DiscNameLookup::finish()
{
    QProcess* fetch = m_fetch;
    if (!fetch)
        return;
    m_fetch = nullptr;
    m_deadline.stop();
    fetch->disconnect(this);
    fetch->deleteLater();
    if (m_timedOut)
        return giveUp(QStringLiteral("no answer in time"));
    if (fetch->error() == QProcess::FailedToStart)
        return giveUp(QStringLiteral("the fetcher \"%1\" does not start").arg(m_fetcher));
    QByteArray output = std::exchange(m_answer, {});
    if (!m_tooLarge)
        output += fetch->readAllStandardOutput();
    if (m_tooLarge || output.size() > kMaxReportBytes)
        return giveUp(QStringLiteral("the answer is larger than 1 MB"));
    const std::optional<FetchReport> report = readFetchReport(output);
    if (!report || fetch->exitStatus() != QProcess::NormalExit || fetch->exitCode() != 0)
        return giveUp(QStringLiteral("the fetcher failed (exit code %1)").arg(fetch->exitCode()));
    answer(*report);
}

void DiscNameLookup::answer(const FetchReport& report)
{
    if (report.body.size() > kMaxAnswerBytes)
        return giveUp(QStringLiteral("the answer is larger than 1 MB"));
    if (report.status == 503 && !m_retried) {
        const auto wait = retryAfter(report.retryAfter);
        if (wait && *wait <= kLongestRetryWait) {
            m_retried = true;
            m_wait.start(std::max(*wait, m_interval));
            return;
        }
        return giveUp(QStringLiteral("the service is busy"));
    }
    if (report.status == 200 && report.error.isEmpty()) {
        const int tracks = m_toc.trackCount;
        const QString discId = m_stage == Stage::ByDiscId ? m_toc.discId : QString();
        if (std::optional<DiscNames> names = parseMusicBrainzAnswer(report.body, discId, tracks)) {
            const QString key = m_key;
            m_key.clear();
            emit found(key, *names);
            return;
        }
    } else if (report.status != 404) {
        return giveUp(QStringLiteral("HTTP %1 %2").arg(report.status).arg(report.error));
    }
    if (m_stage == Stage::ByDiscId) {
        m_stage = Stage::ByToc;
        m_retried = false;
        sendWhenAllowed();
        return;
    }
    giveUp(QStringLiteral("no release fits the disc"));
}

void DiscNameLookup::giveUp(const QString& why)
{
    qCInfo(lcNames).noquote() << "no names for the disc:" << why;
    const QString key = m_key;
    m_key.clear();
    emit notFound(key);
}
