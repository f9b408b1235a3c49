// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/FetchReport.h"
#include "record/PlainName.h"

#include <QTest>

namespace {

const QByteArray kHead = "status 200\nsent 81234567\nretry-after \nlocation \nerror \n";

QByteArray trackLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "track t" + QByteArray::number(i + 1) + '\n';
    return lines;
}

} // namespace

// The fetcher's report, the one thing the player reads of what a server sent.
class TestFetchReport : public QObject
{
    Q_OBJECT
private slots:
    void namesComeBackAsWritten()
    {
        FetchReport report;
        report.status = 200;
        report.names =
            DiscNames{QStringLiteral("Anadolu Rock"),
                      QStringLiteral("Barış Manço"),
                      {QStringLiteral("Dağlar Dağlar"), QString(), QStringLiteral("東京 Nights 🎵")},
                      QStringLiteral("0b0b0b0b-0000-4000-8000-000000000002")};
        const QByteArray text = writeFetchReport(report);
        const std::optional<FetchReport> read = readFetchReport(text);
        QVERIFY(read);
        QCOMPARE(read->status, 200);
        QVERIFY(read->names);
        QCOMPARE(*read->names, *report.names);
        QCOMPARE(writeFetchReport(*read), text);
    }

    void headersComeBackAsWritten()
    {
        FetchReport report;
        report.status = 503;
        report.sentAt = std::chrono::milliseconds(81234567);
        report.retryAfter = QStringLiteral("Wed, 21 Oct 2026 07:28:00 GMT");
        report.location = QStringLiteral("https://musicbrainz.org/ws/2/discid/x?fmt=json");
        report.error = QStringLiteral("Service Unavailable");
        const std::optional<FetchReport> read = readFetchReport(writeFetchReport(report));
        QVERIFY(read);
        QCOMPARE(read->status, 503);
        QCOMPARE(read->sentAt, report.sentAt);
        QCOMPARE(read->retryAfter, report.retryAfter);
        QCOMPARE(read->location, report.location);
        QCOMPARE(read->error, report.error);
        QVERIFY(!read->names);
    }

    void theWriterMakesEveryValuePlainAndShort()
    {
        FetchReport report;
        report.status = 200;
        report.error = QStringLiteral("line\r\nbreak");
        report.location = QString(kMaxReportHeaderChars + 1, QLatin1Char('x'));
        report.names = DiscNames{
            QStringLiteral("a\x1b[31mb\x7f"),
            QStringLiteral("c\u0085d"),
            {QString(kMaxReportNameChars + 10, QLatin1Char('n')) + QStringLiteral("\u2028")}};
        const std::optional<FetchReport> read = readFetchReport(writeFetchReport(report));
        QVERIFY(read);
        QCOMPARE(read->error, QStringLiteral("line  break"));
        QCOMPARE(read->location, QString()); // a cut address would point elsewhere
        QCOMPARE(read->names->title, QStringLiteral("a [31mb "));
        QCOMPARE(read->names->artist, QStringLiteral("c d"));
        QCOMPARE(read->names->trackTitles.first().size(), kMaxReportNameChars);
    }

    void reportsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no line end at the end") << kHead.chopped(1);
        QTest::newRow("a header missing")
            << QByteArray("status 200\nsent \nretry-after \nerror \n");
        QTest::newRow("the time missing")
            << QByteArray("status 200\nretry-after \nlocation \nerror \n");
        QTest::newRow("headers out of order")
            << QByteArray("status 200\nsent \nlocation \nretry-after \nerror \n");
        QTest::newRow("a key without its blank")
            << QByteArray("status 200\nsent \nretry-after\nlocation \nerror \n");
        QTest::newRow("a time not a number") << QByteArray(kHead).replace("81234567", "8123x");
        QTest::newRow("a negative time") << QByteArray(kHead).replace("81234567", "-1");
        QTest::newRow("a time with a leading zero")
            << QByteArray(kHead).replace("81234567", "081234567");
        QTest::newRow("a time of sixteen digits")
            << QByteArray(kHead).replace("81234567", "1234567890123456");
        QTest::newRow("status not a number") << QByteArray(kHead).replace("200", "2x0");
        QTest::newRow("status with a sign") << QByteArray(kHead).replace("200", "+20");
        QTest::newRow("status with a leading zero") << QByteArray(kHead).replace("200", "020");
        QTest::newRow("status of four digits") << QByteArray(kHead).replace("200", "2000");
        QTest::newRow("an escape in a value")
            << QByteArray(kHead).replace("error ", "error a\x1b[2Jb");
        QTest::newRow("a carriage return") << QByteArray(kHead).replace("\n", "\r\n");
        QTest::newRow("a C1 control") << kHead + "title T\xc2\x85\nartist A\nrelease \ntrack t\n";
        QTest::newRow("DEL") << kHead + "title T\x7f\nartist A\nrelease \ntrack t\n";
        QTest::newRow("not UTF-8") << kHead + "title \xdd\xf0\nartist A\nrelease \ntrack t\n";
        QTest::newRow("a title without an artist") << kHead + "title T\ntrack t\n";
        QTest::newRow("names without a release line") << kHead + "title T\nartist A\ntrack t\n";
        QTest::newRow("a release not of MusicBrainz's form")
            << kHead + "title T\nartist A\nrelease ../../x\ntrack t\n";
        QTest::newRow("a release in capitals")
            << kHead + "title T\nartist A\nrelease 0B0B0B0B-0000-4000-8000-000000000002\ntrack t\n";
        QTest::newRow("names without tracks") << kHead + "title T\nartist A\nrelease \n";
        QTest::newRow("100 tracks") << kHead + "title T\nartist A\nrelease \n" + trackLines(100);
        QTest::newRow("an unknown line after the tracks")
            << kHead + "title T\nartist A\nrelease \ntrack t\nextra x\n";
        QTest::newRow("a blank line at the end") << kHead + "\n";
        QTest::newRow("a name too long") << kHead + "title " +
                                                QByteArray(kMaxReportNameChars + 1, 'x') +
                                                "\nartist A\nrelease \ntrack t\n";
        QTest::newRow("larger than a report can be")
            << kHead + "title T\nartist A\nrelease \n" +
                   QByteArray(kMaxFetchReportBytes, 'x').replace(0, 6, "track ") + "\n";
    }

    void reportsThatAreRefused()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(readFetchReport(text).has_value(), false);
    }

    void noTimeIsNoTime()
    {
        const auto read = readFetchReport(QByteArray(kHead).replace("81234567", ""));
        QVERIFY(read);
        QVERIFY(!read->sentAt);
        QCOMPARE(writeFetchReport(*read), QByteArray(kHead).replace("81234567", ""));
    }

    void ninetyNineTracksAreRead()
    {
        const auto read = readFetchReport(kHead + "title T\nartist A\nrelease \n" + trackLines(99));
        QVERIFY(read && read->names);
        QCOMPARE(read->names->trackTitles.size(), 99);
        QCOMPARE(read->names->trackTitles.last(), QStringLiteral("t99"));
    }

    void plainNameBlanksEveryControlCharacter()
    {
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        for (char16_t c = 0x7f; c <= 0x9f; ++c)
            controls += QChar(c);
        controls += QChar(0x2028);
        controls += QChar(0x2029);
        QCOMPARE(plainName(QStringLiteral("a") + controls + QStringLiteral("b")),
                 QStringLiteral("a") + QString(controls.size(), QLatin1Char(' ')) +
                     QStringLiteral("b"));
        QCOMPARE(plainName(QStringLiteral("Gül € ş 東京")), QStringLiteral("Gül € ş 東京"));
    }
};

QTEST_GUILESS_MAIN(TestFetchReport)
#include "tst_fetchreport.moc"
