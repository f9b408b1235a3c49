// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/DiscNameLookup.h"

#include "ZeltrixPrivateFiles.h"
#include "ZeltrixVersion.h"
#include "names/FetchReport.h"
#include "names/NamesLog.h"
#include "record/LocalPath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMaxAnswerBytes = 1 << 20;
constexpr int kMaxRedirects = 3;
// A Retry-After longer than this is not waited for: the disc is named another time.
constexpr std::chrono::seconds kLongestRetryWait{60};
const QString kDefaultServer = QStringLiteral("https://musicbrainz.org");
const QString kDefaultCoverServer = QStringLiteral("https://coverartarchive.org");

// The address an environment variable names: nullopt when it is not set, empty when it says
// "off" or names no http or https address.
std::optional<QUrl> serviceFromEnvironment(const char* variable)
{
    const QString setting = qEnvironmentVariable(variable).trimmed();
    if (setting.isEmpty())
        return std::nullopt;
    if (setting.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return QUrl();
    const QUrl url(setting, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        qCWarning(lcNames).noquote()
            << variable << "is not an http or https address; it counts as off";
        return QUrl();
    }
    return url;
}

// Seconds, or an HTTP date; nullopt when absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfter(const QString& value)
{
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber && seconds >= 0)
        return std::chrono::seconds(std::min<qint64>(seconds, 24 * 3600));
    const QDateTime when = QDateTime::fromString(value, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(
        std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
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
    return serviceFromEnvironment("ZELTRIX_MUSICBRAINZ").value_or(QUrl(kDefaultServer));
}

QUrl DiscNameLookup::coverServerFromEnvironment(bool offline)
{
    if (offline)
        return {};
    if (const std::optional<QUrl> named = serviceFromEnvironment("ZELTRIX_COVERART"))
        return *named;
    return serviceFromEnvironment("ZELTRIX_MUSICBRAINZ") ? QUrl() : QUrl(kDefaultCoverServer);
}

QString DiscNameLookup::defaultCoverFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/zeltrix-cdplayer/covers");
}

void DiscNameLookup::setCoverArt(QUrl server, QString folder)
{
    m_coverServer = std::move(server);
    m_coverFolder = std::move(folder);
}

QString DiscNameLookup::defaultFetcher()
{
    // Qt's own idea of the folder loses the bytes of a folder named in a code page.
    return ZeltrixPrivateFile(LocalPath::programFolder(), QStringLiteral("zeltrix-fetch"));
}

void DiscNameLookup::lookup(const QString& key, const DiscToc& toc)
{
    cancel();
    if (!isEnabled())
        return;
    const std::optional<MusicBrainzToc> ids = musicBrainzToc(toc);
    m_key = key;
    m_busy = true;
    if (!ids) {
        giveUp(QStringLiteral("no disc ID for this table of contents"));
        return;
    }
    m_toc = *ids;
    m_redirects = 0;
    ask(Stage::ByDiscId);
}

void DiscNameLookup::cancel()
{
    m_wait.stop();
    m_deadline.stop();
    if (QProcess* fetch = std::exchange(m_fetch, nullptr)) {
        fetch->disconnect(this);
        if (fetch->state() == QProcess::NotRunning) {
            fetch->deleteLater();
        } else {
            // Its connection lasts until the process has gone; the next request waits for that.
            m_ending = fetch;
            connect(fetch, &QProcess::finished, this, [this, fetch] {
                fetch->deleteLater();
                m_ending = nullptr;
                m_lastRequestAt = now(); // its request may have gone out until the very end
                sendWhenAllowed();
            });
            fetch->kill();
        }
    }
    m_key.clear();
    m_busy = false;
    m_covering = false;
    m_notBefore.reset();
}

// The fetcher reports on this clock too: steady_clock is CLOCK_MONOTONIC, the same in every
// process of the machine.
std::chrono::milliseconds DiscNameLookup::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void DiscNameLookup::ask(Stage stage)
{
    m_stage = stage;
    m_retried = false;
    m_notBefore.reset();
    QUrl url = m_server;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool byToc = stage == Stage::ByToc;
    // "-" in place of the ID asks for the table of contents alone.
    url.setPath(path + QStringLiteral("/ws/2/discid/") +
                (byToc ? QStringLiteral("-") : m_toc.discId));
    QString query = QStringLiteral("inc=artist-credits+recordings&fmt=json&cdstubs=no");
    if (byToc)
        query += QStringLiteral("&toc=") +
                 QString(m_toc.toc).replace(QLatin1Char(' '), QLatin1Char('+'));
    url.setQuery(query);
    m_target = url;
    sendWhenAllowed();
}

// Every request passes here, retries and redirects too: this is where the service's one
// request a second is kept. The request itself always starts from the event loop.
void DiscNameLookup::sendWhenAllowed()
{
    using namespace std::chrono;
    if (!isActive() || m_fetch || m_ending)
        return; // a fetcher that has not ended yet calls again when it has
    milliseconds allowedAt = m_lastRequestAt ? *m_lastRequestAt + m_interval : 0ms;
    if (m_notBefore)
        allowedAt = std::max(allowedAt, *m_notBefore);
    m_wait.start(std::max(0ms, allowedAt - now()));
}

void DiscNameLookup::send()
{
    using namespace std::chrono;
    if (!isActive() || m_fetch || m_ending)
        return;
    // A timer may wake a little early; the pace is checked against the clock once more.
    milliseconds allowedAt = m_lastRequestAt ? *m_lastRequestAt + m_interval : 0ms;
    if (m_notBefore)
        allowedAt = std::max(allowedAt, *m_notBefore);
    if (allowedAt > now())
        return sendWhenAllowed();

    qCDebug(lcNames) << "asking" << m_target.toString();
    m_answer.clear();
    m_timedOut = false;
    m_tooLarge = false;
    m_notBefore.reset();
    m_startedAt = now();
    ++m_requestCount;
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
    const QString url = m_target.toString(QUrl::FullyEncoded);
    const QString timeout = QString::number(m_timeout.count());
    const QString limit = QString::number(kMaxAnswerBytes);
    if (m_stage == Stage::Cover) {
        m_fetch->start(m_fetcher,
                       {QStringLiteral("--image"), m_coverFile, url, userAgent, timeout, limit});
        return;
    }
    const QString discId = m_stage == Stage::ByDiscId ? m_toc.discId : QString();
    LocalPath::start(*m_fetch, m_fetcher,
                     {url, userAgent, timeout, limit, discId, QString::number(m_toc.trackCount)});
}

void DiscNameLookup::readSome()
{
    if (!m_fetch)
        return;
    // What has come, not read(limit): that would reserve the whole limit for every chunk.
    m_answer += m_fetch->readAllStandardOutput();
    if (m_answer.size() > kMaxFetchReportBytes) {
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
    // Until the report says when, the request may have gone out at any moment up to now.
    const std::chrono::milliseconds ended = now();
    m_lastRequestAt = ended;
    if (m_timedOut)
        return giveUp(QStringLiteral("no answer in time"));
    if (fetch->error() == QProcess::FailedToStart)
        return giveUp(QStringLiteral("the fetcher \"%1\" does not start")
                          .arg(LocalPath::readable(m_fetcher)));
    QByteArray output = std::exchange(m_answer, {});
    if (!m_tooLarge)
        output += fetch->readAllStandardOutput();
    if (m_tooLarge || output.size() > kMaxFetchReportBytes)
        return giveUp(QStringLiteral("the fetcher's report is too large"));
    const std::optional<FetchReport> report = readFetchReport(output);
    if (!report || fetch->exitStatus() != QProcess::NormalExit || fetch->exitCode() != 0)
        return giveUp(QStringLiteral("the fetcher failed (exit code %1)").arg(fetch->exitCode()));
    if (report->sentAt && *report->sentAt >= m_startedAt && *report->sentAt <= ended)
        m_lastRequestAt = *report->sentAt;
    answer(*report);
}

void DiscNameLookup::answer(const FetchReport& report)
{
    if (report.status == 503 && !m_retried) {
        const auto wait = retryAfter(report.retryAfter);
        if (wait && *wait <= kLongestRetryWait) {
            m_retried = true;
            m_notBefore = now() + *wait;
            return sendWhenAllowed();
        }
        return giveUp(QStringLiteral("the service is busy"));
    }
    if (isRedirect(report.status))
        return redirect(report.location);
    if (m_stage == Stage::Cover) {
        if (report.status == 200 && report.error.isEmpty())
            return coverDone();
        return giveUp(QStringLiteral("HTTP %1 %2").arg(report.status).arg(report.error));
    }
    if (report.status == 200 && report.error.isEmpty()) {
        if (report.names) {
            // The fetcher read the answer for this many tracks; a report that differs is not ours.
            if (report.names->trackTitles.size() != m_toc.trackCount)
                return giveUp(QStringLiteral("the names found do not fit the disc"));
            DiscNames names = *report.names;
            names.guessed = m_stage == Stage::ByToc;
            if (names.guessed)
                names.releaseId.clear(); // a guessed release's cover may show another disc
            const QString key = m_key;
            m_busy = false;
            // Set up before the names go out, so a new lookup started on hearing them drops it.
            askForCover(names.releaseId);
            if (!m_covering)
                m_key.clear();
            emit found(key, names);
            return;
        }
    } else if (report.status != 404) {
        return giveUp(QStringLiteral("HTTP %1 %2").arg(report.status).arg(report.error));
    }
    if (m_stage == Stage::ByDiscId)
        return ask(Stage::ByToc);
    giveUp(QStringLiteral("no release fits the disc"));
}

void DiscNameLookup::askForCover(const QString& releaseId)
{
    if (m_coverServer.isEmpty() || m_coverFolder.isEmpty() || !isMusicBrainzId(releaseId))
        return;
    m_stage = Stage::Cover;
    m_covering = true;
    m_coverFile = m_coverFolder + QLatin1Char('/') + releaseId + QStringLiteral(".jpg");
    if (QFileInfo(m_coverFile).isFile()) {
        // Kept from an earlier lookup: nothing to ask.
        QMetaObject::invokeMethod(this, &DiscNameLookup::coverDone, Qt::QueuedConnection);
        return;
    }
    m_redirects = 0;
    m_retried = false;
    m_notBefore.reset();
    QUrl url = m_coverServer;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/release/") + releaseId + QStringLiteral("/front-250"));
    m_target = url;
    sendWhenAllowed();
}

void DiscNameLookup::coverDone()
{
    if (!m_covering || !QFileInfo(m_coverFile).isFile())
        return;
    const QString key = std::exchange(m_key, {});
    m_covering = false;
    emit coverFound(key, m_coverFile);
}

void DiscNameLookup::redirect(const QString& location)
{
    const QUrl target = m_target.resolved(QUrl(location, QUrl::StrictMode));
    if (location.isEmpty() || !target.isValid())
        return giveUp(QStringLiteral("a redirect without a usable address"));
    if (!mayFollow(target))
        return giveUp(QStringLiteral("a redirect to %1 is not followed").arg(target.toString()));
    if (m_redirects >= kMaxRedirects)
        return giveUp(QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
    ++m_redirects;
    m_target = target;
    m_retried = false;
    sendWhenAllowed();
}

// Only to the service itself: over HTTPS on its host, or to the very scheme, host and port it
// was configured with (a mirror named by its plain http address).
// The archive's covers live on archive.org, where it sends the asker on.
bool DiscNameLookup::mayFollow(const QUrl& target) const
{
    const QUrl& service = m_stage == Stage::Cover ? m_coverServer : m_server;
    if (!target.userInfo().isEmpty())
        return false;
    const QString host = target.host().toLower();
    const bool ownHost = host == service.host().toLower();
    const bool archive = m_stage == Stage::Cover &&
                         (host == u"archive.org" || host.endsWith(QLatin1String(".archive.org")));
    if (target.scheme() == u"https" && target.port(443) == 443 && (ownHost || archive))
        return true;
    return ownHost && target.scheme() == service.scheme() && portOf(target) == portOf(service);
}

void DiscNameLookup::giveUp(const QString& why)
{
    if (m_covering) {
        qCInfo(lcNames).noquote() << "no cover for the disc:" << why;
        m_key.clear();
        m_covering = false;
        return;
    }
    qCInfo(lcNames).noquote() << "no names for the disc:" << why;
    const QString key = m_key;
    m_key.clear();
    m_busy = false;
    emit notFound(key);
}
