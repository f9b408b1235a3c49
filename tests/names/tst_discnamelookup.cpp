// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZeltrixPrivateFiles.h"
#include "ZeltrixVersion.h"
#include "names/DiscNameLookup.h"
#include "tests/support/CodePageFolder.h"
#include "tests/support/LocalMusicBrainz.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Three tracks: 150, 15000, 30000, lead-out 45000.
DiscToc threeTracks()
{
    DiscToc toc;
    toc.tracks = {{150, true}, {15000, true}, {30000, true}};
    toc.leadOutFrame = 45000;
    return toc;
}

QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(ANSWERS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return file.readAll().replace("@DISCID@", musicBrainzToc(threeTracks())->discId.toLatin1());
}

// The shortest time between two requests in a row as the service saw them arrive; an hour when
// there were fewer than two. This is what the service's one request a second is judged by.
std::chrono::milliseconds shortestGap(const LocalMusicBrainz& service)
{
    std::chrono::milliseconds gap = 1h;
    const QList<qint64>& arrivals = service.arrivals();
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        gap = std::min(gap, std::chrono::milliseconds(arrivals[i] - arrivals[i - 1]));
    return gap;
}

// The fetcher, slow to start the first time only, as when its files have left the page cache
// and the next start finds them there.
class SlowFirstFetcher
{
public:
    SlowFirstFetcher()
    {
        QFile script(m_dir.filePath(QStringLiteral("zeltrix-fetch")));
        if (!script.open(QIODevice::WriteOnly) ||
            script.write("#!/bin/sh\nif mkdir \"$(dirname \"$0\")/started\" 2>/dev/null; then "
                         "sleep 0.6; fi\nexec '" FETCHER_PROGRAM "' \"$@\"\n") < 0 ||
            !script.setPermissions(QFile::ReadOwner | QFile::ExeOwner))
            qFatal("cannot write the slow fetcher");
    }
    QString program() const { return m_dir.filePath(QStringLiteral("zeltrix-fetch")); }

private:
    QTemporaryDir m_dir;
};

// A cover as the archive sends it: a small JPEG file.
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(2000, 'j');
const QString kRelease = QStringLiteral("0b0b0b0b-0000-4000-8000-000000000002");

} // namespace

// The lookup against a web service of our own on the loopback address.
class TestDiscNameLookup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<DiscNames>(); }

    void asksByDiscIdAndNamesTheProgram()
    {
        LocalMusicBrainz service;
        service.answerJson(recorded("discid-match.json"));
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        QCOMPARE(found.first().at(0).toString(), QStringLiteral("key"));
        QCOMPARE(found.first().at(1).value<DiscNames>().title,
                 QStringLiteral("Anadolu Rock (Deluxe)"));

        QCOMPARE(service.requests().size(), 1);
        const QString id = musicBrainzToc(threeTracks())->discId;
        QCOMPARE(service.requestLine(0),
                 "GET /ws/2/discid/" + id.toLatin1() +
                     "?inc=artist-credits+recordings&fmt=json&cdstubs=no HTTP/1.1");
        const QByteArray agent =
            QByteArray("zeltrix-cdplayer/") + kZeltrixVersion + " ( " + kZeltrixContact + " )";
        QVERIFY2(service.requests().first().contains("User-Agent: " + agent),
                 service.requests().first().constData());
        // Nothing about the user or the machine: the disc's ID and table are all that is sent.
        QVERIFY(!service.requests().first().contains("Cookie"));
    }

    void outcomes_data()
    {
        QTest::addColumn<QList<LocalMusicBrainz::Answer>>("answers");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("requests");
        using Answer = LocalMusicBrainz::Answer;
        const QByteArray notFound = R"({"error":"Not Found"})";
        QTest::newRow("no match, then a match by table")
            << QList<Answer>{{404, notFound}, {200, recorded("toc-match.json")}} << true << 2;
        QTest::newRow("no match either way")
            << QList<Answer>{{404, notFound}, {404, notFound}} << false << 2;
        QTest::newRow("an empty list, then no match by table")
            << QList<Answer>{{200, R"({"releases":[]})"}, {200, R"({"releases":[]})"}} << false
            << 2;
        QTest::newRow("malformed answers")
            << QList<Answer>{{200, recorded("malformed.json")}, {200, "not json"}} << false << 2;
        QTest::newRow("server error") << QList<Answer>{{500, "oops"}} << false << 1;
        QTest::newRow("busy, then an answer")
            << QList<Answer>{{503, "", "Retry-After: 1\r\n"}, {200, recorded("discid-match.json")}}
            << true << 2;
        QTest::newRow("busy twice")
            << QList<Answer>{{503, "", "Retry-After: 0\r\n"}, {503, "", "Retry-After: 0\r\n"}}
            << false << 2;
        QTest::newRow("busy for too long")
            << QList<Answer>{{503, "", "Retry-After: 3600\r\n"}} << false << 1;
        QTest::newRow("busy without saying how long") << QList<Answer>{{503, ""}} << false << 1;
        QTest::newRow("an answer larger than 1 MB")
            << QList<Answer>{{200, QByteArray(1100000, ' ') + recorded("discid-match.json")}}
            << false << 1;
        QTest::newRow("no answer in time") << QList<Answer>{{200, {}, {}, true}} << false << 1;
    }

    void outcomes()
    {
        QFETCH(QList<LocalMusicBrainz::Answer>, answers);
        QFETCH(bool, named);
        QFETCH(int, requests);
        LocalMusicBrainz service;
        for (const auto& answer : answers)
            service.enqueue(answer);
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        // Long enough for the fetcher to start and ask on a loaded machine: the row that never
        // gets an answer counts its request.
        lookup.setTimeout(3s);
        lookup.setMinimumInterval(50ms);
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QTRY_COMPARE_WITH_TIMEOUT(found.size() + notFound.size(), 1, 5000);
        QCOMPARE(found.size(), named ? 1 : 0);
        QCOMPARE(service.requests().size(), requests);
        // Names found by the table of contents alone are a guess, by the disc's ID not.
        if (named)
            QCOMPARE(found.first().at(1).value<DiscNames>().guessed,
                     service.requestLine(requests - 1).contains("/-?"));
        if (requests == 2 && service.requestLine(1).contains("/-?")) {
            // The second question is by table of contents alone.
            QCOMPARE(service.requestLine(1),
                     "GET /ws/2/discid/-?inc=artist-credits+recordings&fmt=json&cdstubs=no"
                     "&toc=1+3+45000+150+15000+30000 HTTP/1.1");
        }
    }

    void retryWaitsAsTheServiceAsks()
    {
        LocalMusicBrainz service;
        service.enqueue({503, "", "Retry-After: 1\r\n"});
        service.answerJson(recorded("discid-match.json"));
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        lookup.setMinimumInterval(0ms);
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        QCOMPARE(service.requests().size(), 2);
        QCOMPARE(lookup.requestCount(), 2);
        QVERIFY2(shortestGap(service) >= 1000ms,
                 qPrintable(QString::number(shortestGap(service).count())));
        QCOMPARE(service.requestLine(0), service.requestLine(1)); // the same question again
    }

    void oneRequestASecond()
    {
        LocalMusicBrainz service;
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks()); // 404, then 404 by table
        QVERIFY(notFound.wait(5000));
        QCOMPARE(service.requests().size(), 2);
        QCOMPARE(lookup.requestCount(), 2);
        QVERIFY2(shortestGap(service) >= 1000ms,
                 qPrintable(QString::number(shortestGap(service).count())));
    }

    // The second is counted from when each request went out, not from when its fetcher
    // started: a fetcher slow to start once must not bring the next request closer.
    void oneRequestASecondFromWhenEachWasSent_data()
    {
        QTest::addColumn<QList<LocalMusicBrainz::Answer>>("answers");
        using Answer = LocalMusicBrainz::Answer;
        const QByteArray byId = "/ws/2/discid/" + musicBrainzToc(threeTracks())->discId.toLatin1() +
                                "?inc=artist-credits+recordings&fmt=json&cdstubs=no";
        QTest::newRow("not found, then asked by table") << QList<Answer>{{404, "{}"}, {404, "{}"}};
        QTest::newRow("a redirect") << QList<Answer>{{302, "", "Location: " + byId + "\r\n"},
                                                     {200, recorded("discid-match.json")}};
        QTest::newRow("a retry") << QList<Answer>{{503, "", "Retry-After: 0\r\n"},
                                                  {200, recorded("discid-match.json")}};
    }

    void oneRequestASecondFromWhenEachWasSent()
    {
        QFETCH(QList<LocalMusicBrainz::Answer>, answers);
        LocalMusicBrainz service;
        for (const auto& answer : answers)
            service.enqueue(answer);
        const SlowFirstFetcher fetcher;
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(fetcher.program());
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QTRY_COMPARE_WITH_TIMEOUT(found.size() + notFound.size(), 1, 10000);
        QCOMPARE(service.requests().size(), 2);
        QVERIFY2(shortestGap(service) >= 1000ms,
                 qPrintable(QString::number(shortestGap(service).count())));
    }

    // Hostile or broken servers: whatever they answer, the lookup asks at most once a second,
    // never twice at once, follows at most three redirects and only to the service itself.
    void misbehavingServers_data()
    {
        QTest::addColumn<QList<LocalMusicBrainz::Answer>>("answers");
        QTest::addColumn<LocalMusicBrainz::Answer>("ever");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("requests");
        using Answer = LocalMusicBrainz::Answer;
        const QByteArray byId = "/ws/2/discid/" + musicBrainzToc(threeTracks())->discId.toLatin1() +
                                "?inc=artist-credits+recordings&fmt=json&cdstubs=no";
        const Answer notFound{404, R"({"error":"Not Found"})"};
        QTest::newRow("a redirect loop")
            << QList<Answer>{} << Answer{302, "", "Location: /ws/2/discid/loop\r\n"} << false << 4;
        QTest::newRow("a redirect to its own address, then names")
            << QList<Answer>{{301, "", "Location: @SELF@" + byId + "\r\n"},
                             {200, recorded("discid-match.json")}}
            << notFound << true << 2;
        QTest::newRow("a redirect to another host")
            << QList<Answer>{{302, "", "Location: http://localhost:@OTHER@" + byId + "\r\n"}}
            << notFound << false << 1;
        QTest::newRow("a redirect to plain http on another port")
            << QList<Answer>{{307, "", "Location: http://127.0.0.1:@OTHER@" + byId + "\r\n"}}
            << notFound << false << 1;
        QTest::newRow("a redirect to https on another host")
            << QList<Answer>{{308, "", "Location: https://localhost:@OTHER@" + byId + "\r\n"}}
            << notFound << false << 1;
        QTest::newRow("a redirect without an address")
            << QList<Answer>{{302, ""}} << notFound << false << 1;
        QTest::newRow("a server that hangs up")
            << QList<Answer>{} << Answer{200, {}, {}, false, true} << false << 1;
    }

    void misbehavingServers()
    {
        QFETCH(QList<LocalMusicBrainz::Answer>, answers);
        QFETCH(LocalMusicBrainz::Answer, ever);
        QFETCH(bool, named);
        QFETCH(int, requests);
        LocalMusicBrainz service;
        LocalMusicBrainz other; // where a redirect must not lead
        other.setDefaultAnswer({200, recorded("discid-match.json")});
        const auto placed = [&](QByteArray headers) {
            return headers.replace("@SELF@", service.url().toEncoded())
                .replace("@OTHER@", QByteArray::number(other.port()));
        };
        for (LocalMusicBrainz::Answer answer : answers) {
            answer.headers = placed(answer.headers);
            service.enqueue(answer);
        }
        service.setDefaultAnswer(ever);
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        lookup.setTimeout(5s); // the pace stays the real one: a request a second
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QTRY_COMPARE_WITH_TIMEOUT(found.size() + notFound.size(), 1, 20000);

        QCOMPARE(found.size(), named ? 1 : 0);
        QCOMPARE(service.requests().size(), requests);
        QCOMPARE(other.requests().size(), 0);
        // Every request that came was one the lookup started, at its pace, one at a time.
        QCOMPARE(lookup.requestCount(), requests);
        QCOMPARE(service.mostAtOnce(), 1);
        QVERIFY2(shortestGap(service) >= 1000ms,
                 qPrintable(QString::number(shortestGap(service).count())));
        if (QByteArray(QTest::currentDataTag()) == "a redirect loop") {
            const qint64 span = service.arrivals().last() - service.arrivals().first();
            qInfo("requests per second under a redirect loop: %.2f (%lld requests in %lld ms)",
                  (service.arrivals().size() - 1) * 1000.0 / double(std::max<qint64>(span, 1)),
                  qint64(service.arrivals().size()), span);
        }
    }

    // After names found by the disc ID, the front cover of their release, in the same pace.
    void coverOfTheRelease_data()
    {
        QTest::addColumn<QList<LocalMusicBrainz::Answer>>("answers");
        QTest::addColumn<bool>("covered");
        QTest::addColumn<int>("requests");
        using Answer = LocalMusicBrainz::Answer;
        const Answer names{200, recorded("discid-match.json")};
        const Answer image{200, kJpeg, "Content-Type: image/jpeg\r\n"};
        const QByteArray archive = "/archive/download/mbid-0b0b/mbid-0b0b-1_thumb250.jpg";
        QTest::newRow("sent on to the archive, then the image")
            << QList<Answer>{names, {307, "", "Location: " + archive + "\r\n"}, image} << true << 3;
        QTest::newRow("sent on twice")
            << QList<Answer>{names,
                             {307, "", "Location: " + archive + "\r\n"},
                             {302, "", "Location: @SELF@" + archive + "?again\r\n"},
                             image}
            << true << 4;
        QTest::newRow("no cover") << QList<Answer>{names, {404, "Not Found"}} << false << 2;
        QTest::newRow("a web page, not an image")
            << QList<Answer>{names, {200, "<html></html>"}} << false << 2;
        QTest::newRow("sent on to another host")
            << QList<Answer>{names,
                             {307, "", "Location: http://localhost:@OTHER@" + archive + "\r\n"}}
            << false << 2;
        QTest::newRow("busy, then the image")
            << QList<Answer>{names, {503, "", "Retry-After: 0\r\n"}, image} << true << 3;
        QTest::newRow("names guessed by the table: no cover asked for")
            << QList<Answer>{{404, "{}"}, {200, recorded("toc-match.json")}} << false << 2;
    }

    void coverOfTheRelease()
    {
        QFETCH(QList<LocalMusicBrainz::Answer>, answers);
        QFETCH(bool, covered);
        QFETCH(int, requests);
        LocalMusicBrainz service;
        LocalMusicBrainz other; // where a redirect must not lead
        for (LocalMusicBrainz::Answer answer : answers) {
            answer.headers.replace("@SELF@", service.url().toEncoded())
                .replace("@OTHER@", QByteArray::number(other.port()));
            service.enqueue(answer);
        }
        const QTemporaryDir cache;
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        lookup.setCoverArt(service.url().resolved(QUrl(QStringLiteral("/caa"))), cache.path());
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy coverFound(&lookup, &DiscNameLookup::coverFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        // The names do not wait for the cover.
        QCOMPARE(coverFound.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), requests, 10000);
        const QString file = cache.filePath(QStringLiteral("%1.jpg").arg(kRelease));
        if (covered) {
            QTRY_COMPARE_WITH_TIMEOUT(coverFound.size(), 1, 10000);
            QCOMPARE(coverFound.first().at(0).toString(), QStringLiteral("key"));
            QCOMPARE(coverFound.first().at(1).toString(), file);
            QFile kept(file);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), kJpeg);
        }
        QCOMPARE(service.requests().size(), requests);
        QCOMPARE(other.requests().size(), 0);
        if (QByteArray(QTest::currentDataTag()).startsWith("names guessed")) {
            QVERIFY(found.first().at(1).value<DiscNames>().releaseId.isEmpty());
        } else {
            QCOMPARE(service.requestLine(1),
                     "GET /caa/release/" + kRelease.toLatin1() + "/front-250 HTTP/1.1");
        }
        // The cover's requests are the service's too: one a second, one at a time.
        QTRY_VERIFY_WITH_TIMEOUT(!lookup.isFetchingCover(), 5000);
        QCOMPARE(coverFound.size(), covered ? 1 : 0);
        QCOMPARE(QFile::exists(file), covered);
        QCOMPARE(service.mostAtOnce(), 1);
        QVERIFY2(shortestGap(service) >= 1000ms,
                 qPrintable(QString::number(shortestGap(service).count())));
    }

    void aKeptCoverIsNotAskedForAgain()
    {
        LocalMusicBrainz service;
        service.answerJson(recorded("discid-match.json"));
        const QTemporaryDir cache;
        QFile kept(cache.filePath(QStringLiteral("%1.jpg").arg(kRelease)));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(kJpeg) == kJpeg.size());
        kept.close();
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        lookup.setCoverArt(service.url(), cache.path());
        QSignalSpy coverFound(&lookup, &DiscNameLookup::coverFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(coverFound.wait(5000));
        QCOMPARE(coverFound.first().at(1).toString(), kept.fileName());
        QCOMPARE(service.requests().size(), 1); // the names alone
    }

    void coverServerFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QByteArray>("covers");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QUrl>("server");
        QTest::newRow("unset") << QByteArray() << QByteArray() << false
                               << QUrl("https://coverartarchive.org");
        QTest::newRow("unset, --offline") << QByteArray() << QByteArray() << true << QUrl();
        QTest::newRow("off") << QByteArray() << QByteArray("off") << false << QUrl();
        QTest::newRow("names off") << QByteArray("off") << QByteArray() << false << QUrl();
        QTest::newRow("names from a mirror")
            << QByteArray("https://mb.example.org") << QByteArray() << false << QUrl();
        QTest::newRow("names from a mirror, covers named")
            << QByteArray("https://mb.example.org") << QByteArray("http://127.0.0.1:5001") << false
            << QUrl("http://127.0.0.1:5001");
        QTest::newRow("covers named, --offline")
            << QByteArray() << QByteArray("https://caa.example.org") << true << QUrl();
        QTest::newRow("not http") << QByteArray() << QByteArray("file:///tmp") << false << QUrl();
    }

    void coverServerFromEnvironment()
    {
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, covers);
        QFETCH(bool, offline);
        QFETCH(QUrl, server);
        const QByteArray namesBefore = qgetenv("ZELTRIX_MUSICBRAINZ");
        const QByteArray coversBefore = qgetenv("ZELTRIX_COVERART");
        qputenv("ZELTRIX_MUSICBRAINZ", names);
        qputenv("ZELTRIX_COVERART", covers);
        QCOMPARE(DiscNameLookup::coverServerFromEnvironment(offline), server);
        qputenv("ZELTRIX_MUSICBRAINZ", namesBefore);
        qputenv("ZELTRIX_COVERART", coversBefore);
    }

    void coversAreKeptInTheCacheFolder()
    {
        const QByteArray before = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", "/home/ayse/.önbellek");
        QCOMPARE(DiscNameLookup::defaultCoverFolder(),
                 QStringLiteral("/home/ayse/.önbellek/zeltrix-cdplayer/covers"));
        qputenv("XDG_CACHE_HOME", before);
    }

    void controlCharactersInNamesBecomeBlanks()
    {
        LocalMusicBrainz service;
        service.answerJson(recorded("discid-match.json")
                               .replace("Dağlar Dağlar", R"(Dağlar\u001b[2JDağlar)")
                               .replace("Gülpembe", R"(Gül\u007f\bpembe\u009b)")
                               .replace("Anadolu Rock", R"(Anadolu\nRock\u0085)"));
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        const DiscNames names = found.first().at(1).value<DiscNames>();
        QCOMPARE(names.title, QStringLiteral("Anadolu Rock  (Deluxe)"));
        QCOMPARE(names.trackTitles.value(0), QStringLiteral("Dağlar [2JDağlar"));
        QCOMPARE(names.trackTitles.value(1), QStringLiteral("Gül  pembe "));
    }

    void aNewDiscDropsTheRunningLookup()
    {
        LocalMusicBrainz service;
        service.enqueue({200, {}, {}, true});
        service.answerJson(recorded("discid-match.json"));
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        lookup.setMinimumInterval(0ms);
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("first"), threeTracks());
        QTRY_COMPARE(service.requests().size(), 1);
        lookup.lookup(QStringLiteral("second"), threeTracks());
        QVERIFY(found.wait(5000));
        QCOMPARE(found.first().at(0).toString(), QStringLiteral("second"));
        QCOMPARE(notFound.size(), 0);
        // The second question waited until the dropped one's fetcher had gone.
        QCOMPARE(service.mostAtOnce(), 1);
    }

    // Beside a program kept in a folder named in code page 1254 ("Müzik", the byte 0xFC), where
    // a disk shared with Windows puts it, the fetcher is found and started.
    void fetcherInAFolderNamedInACodePage()
    {
        QTemporaryDir home;
        const QString folder = CodePageFolder::make(home.path());
        QVERIFY(!folder.isEmpty());
        const QString fetcher = folder + QStringLiteral("/zeltrix-fetch");
        QVERIFY(CodePageFolder::copy(QStringLiteral(FETCHER_PROGRAM), fetcher));
        QCOMPARE(ZeltrixPrivateFile(folder, QStringLiteral("zeltrix-fetch")), fetcher);

        LocalMusicBrainz service;
        service.answerJson(recorded("discid-match.json"));
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(fetcher);
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        QCOMPARE(found.first().at(1).value<DiscNames>().title,
                 QStringLiteral("Anadolu Rock (Deluxe)"));
    }

    void aFetcherThatDoesNotStartFindsNothing()
    {
        LocalMusicBrainz service;
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral("/nonexistent/zeltrix-fetch"));
        lookup.setMinimumInterval(0ms);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(notFound.wait(5000));
        QCOMPARE(service.requests().size(), 0);
    }

    void switchedOffSendsNothing()
    {
        LocalMusicBrainz service;
        DiscNameLookup lookup{QUrl()};
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        QVERIFY(!lookup.isEnabled());
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(!lookup.isBusy()); // so nothing will be asked later either
        QCOMPARE(service.requests().size(), 0);
        QCOMPARE(notFound.size(), 0);
    }

    void serverFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QUrl>("server");
        QTest::newRow("unset") << QByteArray() << false << QUrl("https://musicbrainz.org");
        QTest::newRow("unset, --offline") << QByteArray() << true << QUrl();
        QTest::newRow("off") << QByteArray("off") << false << QUrl();
        QTest::newRow("OFF") << QByteArray("OFF") << false << QUrl();
        QTest::newRow("a mirror") << QByteArray("http://127.0.0.1:5000") << false
                                  << QUrl("http://127.0.0.1:5000");
        QTest::newRow("a mirror, --offline")
            << QByteArray("https://mb.example.org") << true << QUrl();
        QTest::newRow("not http") << QByteArray("ftp://mb.example.org") << false << QUrl();
        QTest::newRow("no host") << QByteArray("http://") << false << QUrl();
    }

    void serverFromEnvironment()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, offline);
        QFETCH(QUrl, server);
        const QByteArray before = qgetenv("ZELTRIX_MUSICBRAINZ");
        if (setting.isNull())
            qunsetenv("ZELTRIX_MUSICBRAINZ");
        else
            qputenv("ZELTRIX_MUSICBRAINZ", setting);
        QCOMPARE(DiscNameLookup::serverFromEnvironment(offline), server);
        qputenv("ZELTRIX_MUSICBRAINZ", before);
    }
};

QTEST_GUILESS_MAIN(TestDiscNameLookup)
#include "tst_discnamelookup.moc"
