#include "DiscNameLookup.h"
#include "LocalMusicBrainz.h"
#include "ZeltrixVersion.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Three tracks: 150, 15000, 30000, lead-out 45000.
LookupToc threeTracks()
{
    LookupToc toc;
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
        lookup.setTimeout(300ms);
        lookup.setMinimumInterval(50ms);
        QSignalSpy found(&lookup, &DiscNameLookup::found);
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QTRY_COMPARE_WITH_TIMEOUT(found.size() + notFound.size(), 1, 5000);
        QCOMPARE(found.size(), named ? 1 : 0);
        QCOMPARE(service.requests().size(), requests);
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
        QElapsedTimer clock;
        clock.start();
        lookup.lookup(QStringLiteral("key"), threeTracks());
        QVERIFY(found.wait(5000));
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(service.requestLine(0), service.requestLine(1)); // the same question again
    }

    void oneRequestASecond()
    {
        LocalMusicBrainz service;
        DiscNameLookup lookup(service.url());
        lookup.setFetcher(QStringLiteral(FETCHER_PROGRAM));
        QSignalSpy notFound(&lookup, &DiscNameLookup::notFound);
        QElapsedTimer clock;
        clock.start();
        lookup.lookup(QStringLiteral("key"), threeTracks()); // 404, then 404 by table
        QVERIFY(notFound.wait(5000));
        QCOMPARE(service.requests().size(), 2);
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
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
        QTest::qWait(200);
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
