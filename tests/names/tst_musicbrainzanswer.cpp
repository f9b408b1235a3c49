// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/MusicBrainzAnswer.h"

#include <QFile>
#include <QTest>

namespace {

const QString kDiscId = QStringLiteral("aBcDeFgHiJkLmNoPqRsTuVwXyZ0-");

QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(ANSWERS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return file.readAll().replace("@DISCID@", kDiscId.toLatin1());
}

// One release with one medium that carries the disc, its tracks given as JSON values.
QByteArray oneRelease(const QByteArray& tracks, const QByteArray& credit = R"([{"name":"A"}])")
{
    return R"({"releases":[{"title":"T","artist-credit":)" + credit +
           R"(,"media":[{"discs":[{"id":")" + kDiscId.toLatin1() + R"("}],"tracks":)" + tracks +
           "}]}]}";
}

QByteArray titles(int count)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i)
        json += (i ? "," : "") + QByteArray(R"({"title":"t)") + QByteArray::number(i + 1) + "\"}";
    return json + "]";
}

} // namespace

class TestMusicBrainzAnswer : public QObject
{
    Q_OBJECT
private slots:
    void namesFromTheMediumCarryingTheDisc()
    {
        // Three releases: the first carries another disc, the second carries this one as the
        // second medium of a set, the third carries it too but comes later.
        const auto names = parseMusicBrainzAnswer(recorded("discid-match.json"), kDiscId, 3);
        QVERIFY(names);
        QCOMPARE(names->title, QStringLiteral("Anadolu Rock (Deluxe)"));
        QCOMPARE(names->artist, QStringLiteral("Barış Manço & Kurtalan Ekspres feat. Cem Karaca"));
        QCOMPARE(names->trackTitles,
                 QStringList({QStringLiteral("Dağlar Dağlar"), QStringLiteral("Gülpembe"),
                              QStringLiteral("東京 Nights")}));
        // Its cover is found by the release.
        QCOMPARE(names->releaseId, QStringLiteral("0b0b0b0b-0000-4000-8000-000000000002"));
    }

    void aReleaseIdOfAnotherFormIsLeftOut()
    {
        for (const QByteArray& id : {QByteArray(R"("../../etc/passwd")"), QByteArray("42"),
                                     QByteArray(R"("0B0B0B0B-0000-4000-8000-000000000002")")}) {
            const auto names = parseMusicBrainzAnswer(
                recorded("discid-match.json")
                    .replace(R"("0b0b0b0b-0000-4000-8000-000000000002")", id),
                kDiscId, 3);
            QVERIFY(names);
            QCOMPARE(names->title, QStringLiteral("Anadolu Rock (Deluxe)"));
            QCOMPARE(names->releaseId, QString());
        }
    }

    void fuzzyMatchTakesTheFirstMediumOfTheDiscsLength()
    {
        const auto names = parseMusicBrainzAnswer(recorded("toc-match.json"), QString(), 3);
        QVERIFY(names);
        QCOMPARE(names->title, QStringLiteral("Üç Şarkı"));
        QCOMPARE(names->artist, QStringLiteral("Sezen Aksu"));
        QCOMPARE(names->trackTitles.size(), 3);
        QCOMPARE(names->trackTitles[0], QStringLiteral("Şarkı Söylemek Lazım"));
        QVERIFY(!parseMusicBrainzAnswer(recorded("toc-match.json"), QString(), 5));
    }

    void answersThatNameNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("trackCount");
        QTest::newRow("cut short") << recorded("malformed.json") << 3;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 3;
        QTest::newRow("empty") << QByteArray() << 3;
        QTest::newRow("an array") << QByteArray("[1,2,3]") << 3;
        QTest::newRow("releases not a list") << QByteArray(R"({"releases":{"title":"x"}})") << 3;
        QTest::newRow("no release") << QByteArray(R"({"releases":[]})") << 3;
        QTest::newRow("medium of another disc")
            << recorded("discid-match.json").replace(kDiscId.toLatin1(), "other") << 3;
        QTest::newRow("fewer tracks than the disc") << oneRelease(titles(2)) << 3;
        QTest::newRow("more tracks than the disc") << oneRelease(titles(4)) << 3;
        QTest::newRow("500 tracks") << oneRelease(titles(500)) << 500;
        QTest::newRow("500 tracks for a 3-track disc") << oneRelease(titles(500)) << 3;
        QTest::newRow("title a number")
            << oneRelease(R"([{"title":"a"},{"title":7},{"title":"c"}])") << 3;
        QTest::newRow("title missing") << oneRelease(R"([{"title":"a"},{},{"title":"c"}])") << 3;
        QTest::newRow("track not an object") << oneRelease(R"(["a","b","c"])") << 3;
        QTest::newRow("tracks not a list") << oneRelease(R"({"title":"a"})") << 3;
        QTest::newRow("credit not a list") << oneRelease(titles(3), R"("A")") << 3;
        QTest::newRow("credit name a number") << oneRelease(titles(3), R"([{"name":1}])") << 3;
        QTest::newRow("join phrase a list")
            << oneRelease(titles(3), R"([{"name":"A","joinphrase":[]}])") << 3;
        QTest::newRow("release title missing")
            << QByteArray(oneRelease(titles(3))).replace(R"("title":"T",)", "") << 3;
    }

    void answersThatNameNothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, trackCount);
        QCOMPARE(parseMusicBrainzAnswer(answer, kDiscId, trackCount), std::nullopt);
    }

    void aBrokenMatchGivesWayToTheNextRelease()
    {
        const QByteArray broken = oneRelease(R"([{"title":"a"},{"title":null},{"title":"c"}])");
        const QByteArray good = oneRelease(titles(3), R"([{"name":"B"}])");
        const QByteArray both =
            broken.left(broken.size() - 2) + "," + good.mid(good.indexOf('[') + 1);
        const auto names = parseMusicBrainzAnswer(both, kDiscId, 3);
        QVERIFY(names);
        QCOMPARE(names->artist, QStringLiteral("B"));
        QCOMPARE(names->trackTitles.last(), QStringLiteral("t3"));
    }

    void controlCharactersBecomeBlanks()
    {
        // JSON escapes: ESC, DEL, backspace, the C1 NEL, BEL, a tab and a line break.
        const QByteArray tracks = "[{\"title\":\"a\\u001b[2Jb\"},{\"title\":\"c\\u007fd\\bf\"},"
                                  "{\"title\":\"g\\u0085h\\ni\"}]";
        const QByteArray credit = "[{\"name\":\"A\\u0007\",\"joinphrase\":\"\\t\"}]";
        const auto names = parseMusicBrainzAnswer(oneRelease(tracks, credit), kDiscId, 3);
        QVERIFY(names);
        QCOMPARE(names->artist, QStringLiteral("A  "));
        QCOMPARE(names->trackTitles, QStringList({QStringLiteral("a [2Jb"), QStringLiteral("c d f"),
                                                  QStringLiteral("g h i")}));
    }

    void noCreditIsNoArtist()
    {
        QByteArray answer = oneRelease(titles(1));
        answer.replace(R"("artist-credit":[{"name":"A"}],)", "");
        const auto names = parseMusicBrainzAnswer(answer, kDiscId, 1);
        QVERIFY(names);
        QCOMPARE(names->artist, QString());
    }
};

QTEST_GUILESS_MAIN(TestMusicBrainzAnswer)
#include "tst_musicbrainzanswer.moc"
