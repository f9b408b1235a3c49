#include "Globals.h"
#include "TimeFormat.h"

#include <QTest>

class TestTimeFormat : public QObject
{
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void titleNamePart_data();
    void titleNamePart();
    void shownValue_data();
    void shownValue();
    void marqueeCycles();
};

void TestTimeFormat::fields_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("trackField");
    QTest::newRow("65 s, track 3") << 65 << 3 << "01:05"
                                   << "03";
    QTest::newRow("disc total") << 3503 << 12 << "58:23"
                                << "12";
    QTest::newRow("-500 ms rounds to 0") << -500 / 1000 << 1 << "00:00"
                                         << "01";
    QTest::newRow("two seconds before track 1") << -2 << 1 << "00:-2"
                                                << "01";
    QTest::newRow("-61 s") << -61 << 5 << "-1:-1"
                           << "05";
    QTest::newRow("-10 s is cut to two characters") << -10 << 5 << "00:-1"
                                                    << "05";
    QTest::newRow("100 minutes are cut") << 6000 << 99 << "10:00"
                                         << "99";
    QTest::newRow("no track yet") << 0 << 0 << "00:00"
                                  << "00";
}

void TestTimeFormat::fields()
{
    QFETCH(int, seconds);
    QFETCH(int, track);
    QFETCH(QString, time);
    QFETCH(QString, trackField);
    const TimeFields f = MakeTimeFields(seconds, track);
    QCOMPARE(MinSecText(f), time);
    QCOMPARE(f.track, trackField);
}

void TestTimeFormat::titleNamePart_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("title");
    QTest::newRow("named line") << "3: (04:10) Intro"
                                << "CD Player:03 01.05 Intro";
    QTest::newRow("unnamed line") << "3: (04:10) "
                                  << "CD Player:03 01.05 ";
    QTest::newRow("no selection") << ""
                                  << "CD Player:03 01.05 ";
    QTest::newRow("name with a bracket") << "3: (04:10) Live (1999)"
                                         << "CD Player:03 01.05 Live (1999)";
    QTest::newRow("no bracket skips one character") << "Intro"
                                                    << "CD Player:03 01.05 ntro";
    QTest::newRow("name cut at 100")
        << "1: (00:01) " + QString(120, 'x') << "CD Player:03 01.05 " + QString(100, 'x');
}

void TestTimeFormat::titleNamePart()
{
    QFETCH(QString, line);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleText(MakeTimeFields(65, 3), line), title);
}

void TestTimeFormat::shownValue_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::newRow("track elapsed") << int(tdTrackElapsed) << 1;
    QTest::newRow("track remaining") << int(tdTrackRemaining) << 2;
    QTest::newRow("disc elapsed is the position") << int(tdDiscElapsed) << 3;
    QTest::newRow("disc remaining") << int(tdDiscRemaining) << 4;
    QTest::newRow("unknown mode") << 9 << 1;
}

void TestTimeFormat::shownValue()
{
    QFETCH(int, mode);
    QFETCH(int, value);
    TrackElapsed = 1;
    TrackRemaining = 2;
    DiscPosition = 3;
    DiscRemaining = 4;
    QCOMPARE(ShownTimeValue(TTimeDisplay(mode)), value);
}

void TestTimeFormat::marqueeCycles()
{
    QString m = QStringLiteral(">>>>>>");
    QStringList seen;
    for (int i = 0; i < 7; ++i)
        seen << (m = NextMarquee(m));
    QCOMPARE(seen, QStringList({">", ">>", ">>>", ">>>>", ">>>>>", ">>>>>>", ">"}));
}

QTEST_GUILESS_MAIN(TestTimeFormat)
#include "tst_timeformat.moc"
