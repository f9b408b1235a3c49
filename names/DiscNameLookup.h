// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "names/DiscNames.h"
#include "names/MusicBrainzToc.h"
#include "record/DiscToc.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QProcess;
struct FetchReport;

// Asks MusicBrainz for the names of a disc, in the background: first by disc ID, then once more
// by table of contents for a fuzzy match. Each request is made by the fetcher, a small program
// of ours that also reads the answer (see FetchReport.h). What is sent is the disc ID and the
// table of contents, nothing else. The service's rules are kept: a User-Agent naming the
// program, at most one request a second, one retry after 503 when Retry-After allows it. Every
// request waits its turn here, retries and redirects too, and never two are under way at once.
// The second is counted from when the previous request went out, as the fetcher reports it
// (the fetcher's start, its connection and TLS take a varying time before that), or, when no
// report came, from when its fetcher ended.
// A redirect is followed at most three times, and only to the service's own host (over HTTPS,
// or as the configured address itself). Every failure ends quietly in notFound().
//
// Names found by the disc ID bring their release; when covers are on, the lookup then fetches
// the release's front cover from the Cover Art Archive (a small one, 250 pixels), as one more
// request in the same turn of one a second, under the same limits, its redirects followed to
// the archive's host or archive.org's. It is kept as a JPEG file in the cache folder, asked for
// only when not there yet, and announced by coverFound(); a cover that cannot be had is only
// logged.
class DiscNameLookup : public QObject
{
    Q_OBJECT
public:
    // An empty server turns lookups off: lookup() then sends nothing.
    explicit DiscNameLookup(QUrl server, QObject* parent = nullptr);
    ~DiscNameLookup() override;

    // https://musicbrainz.org unless $ZELTRIX_MUSICBRAINZ names another server (plain http is
    // taken only from there) or says "off"; empty when `offline` or off.
    static QUrl serverFromEnvironment(bool offline);

    bool isEnabled() const { return !m_server.isEmpty(); }
    QUrl server() const { return m_server; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setMinimumInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // Covers from `server` (empty: none), kept in `folder`.
    void setCoverArt(QUrl server, QString folder);
    // https://coverartarchive.org unless $ZELTRIX_COVERART names another server or says "off";
    // none when `offline`, and none by default when $ZELTRIX_MUSICBRAINZ names a server of its
    // own: a lookup kept to a mirror does not reach out elsewhere unless told to.
    static QUrl coverServerFromEnvironment(bool offline);
    // zeltrix-cdplayer/covers in the user's cache folder ($XDG_CACHE_HOME, ~/.cache).
    static QString defaultCoverFolder();

    // zeltrix-fetch in the package's folder under libexec, or beside the program in the build;
    // looked for at the first request, not when the lookup is made at start-up.
    static QString defaultFetcher();
    void setFetcher(const QString& program) { m_fetcher = program; }

    // Starts a lookup for the disc known to the caller as `key`; a lookup still running is
    // dropped. The answer comes as found() or notFound() with the same key; names found by the
    // table of contents alone come marked as guessed.
    void lookup(const QString& key, const DiscToc& toc);
    // Drops the running lookup, if any, without a signal.
    void cancel();
    // A lookup has started and not yet ended in found() or notFound().
    bool isBusy() const { return m_busy; }
    // The names have come; their cover has not yet come or failed.
    bool isFetchingCover() const { return m_covering; }

    // The requests started so far, and when the last one went out on the steady clock: what the
    // pacing is measured by.
    int requestCount() const { return m_requestCount; }
    std::optional<std::chrono::milliseconds> lastRequestAt() const { return m_lastRequestAt; }

signals:
    void found(const QString& key, const DiscNames& names);
    void notFound(const QString& key);
    // The front cover of the disc known as `key`, as a JPEG file, after found().
    void coverFound(const QString& key, const QString& file);

private:
    enum class Stage
    {
        ByDiscId,
        ByToc,
        Cover,
    };

    void sendWhenAllowed();
    void send();
    void readSome();
    void finish();
    void answer(const FetchReport& report);
    void redirect(const QString& location);
    bool mayFollow(const QUrl& target) const;
    void askForCover(const QString& releaseId);
    void coverDone();
    bool isActive() const { return m_busy || m_covering; }
    void timedOut();
    void giveUp(const QString& why);
    void ask(Stage stage);
    static std::chrono::milliseconds now();

    QUrl m_server;
    std::chrono::milliseconds m_timeout{10000};
    std::chrono::milliseconds m_interval{1000};
    QString m_fetcher; // empty: defaultFetcher()
    QUrl m_coverServer;
    QString m_coverFolder;

    QString m_key;
    bool m_busy = false;
    bool m_covering = false; // the names are out; the cover is on its way
    QString m_coverFile;
    MusicBrainzToc m_toc;
    Stage m_stage = Stage::ByDiscId;
    QUrl m_target; // what the next request asks
    int m_redirects = 0;
    bool m_retried = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    QByteArray m_answer;
    QPointer<QProcess> m_fetch;
    QPointer<QProcess> m_ending; // a dropped request whose fetcher has not ended yet
    QTimer m_wait;               // until the next request is allowed
    QTimer m_deadline;           // the time-out of the request in flight
    int m_requestCount = 0;
    std::chrono::milliseconds m_startedAt{0}; // when the fetcher in flight was started
    std::optional<std::chrono::milliseconds> m_lastRequestAt;
    std::optional<std::chrono::milliseconds> m_notBefore; // as the service asked
};
