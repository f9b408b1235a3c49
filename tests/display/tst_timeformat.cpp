// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/TimeFormat.h"
#include "shared/PlayerModel.h"

#include <QTest>

// Checks the text made for the player's time display, window title, marquee and clock against
// fixed expected strings and values. Qt Test runs a slot once for each row that the slot of the
// same name ending in _data adds, so both names must change together. Rows reach the test through
// QFETCH or QTEST, which look a column up by its name and need the type it was added with. The
// rows share nothing: each one builds its input afresh, and only the marquee test carries a result
// from one step to the next.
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
    void clockFormatLeavesOutTheZone_data();
    void clockFormatLeavesOutTheZone();
    void clockFollowsTheLocale_data();
    void clockFollowsTheLocale();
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
    // Integer division drops the fraction towards zero, so -500 / 1000 is 0 and no minus sign
    // shows.
    QTest::newRow("-500 ms rounds to 0") << -500 / 1000 << 1 << "00:00"
                                         << "01";
    // Minutes and seconds each keep their own sign: -2 / 60 is 0 and -2 % 60 is -2, hence "00:-2".
    // In the next row -61 gives -1 and -1.
    QTest::newRow("two seconds before track 1") << -2 << 1 << "00:-2"
                                                << "01";
    QTest::newRow("-61 s") << -61 << 5 << "-1:-1"
                           << "05";
    // Each field holds two characters, so "-10" loses its last digit; 100 minutes become "10" in
    // the same way.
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
    // Without a name the title still ends in the blank that follows the time.
    QTest::newRow("unnamed line") << "3: (04:10) "
                                  << "CD Player:03 01.05 ";
    QTest::newRow("no selection") << ""
                                  << "CD Player:03 01.05 ";
    // The name starts after the first closing bracket, the one behind the length; a later bracket
    // belongs to the name.
    QTest::newRow("name with a bracket") << "3: (04:10) Live (1999)"
                                         << "CD Player:03 01.05 Live (1999)";
    // The name is taken from two places past the bracket. A search that finds none gives -1, and
    // -1 + 2 = 1 drops the "I".
    QTest::newRow("no bracket skips one character") << "Intro"
                                                    << "CD Player:03 01.05 ntro";
    QTest::newRow("name cut at 100")
        << "1: (00:01) " + QString(120, 'x') << "CD Player:03 01.05 " + QString(100, 'x');
}

void TestTimeFormat::titleNamePart()
{
    QFETCH(QString, line);
    QFETCH(QString, title);
    // Time and track in the title come from these fields, 65 s and track 3, not from the "3:
    // (04:10)" of the line.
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
    // A mode outside the four above falls back to the elapsed time of the track. The column is an
    // int so that a row can hold such a value.
    QTest::newRow("unknown mode") << 9 << 1;
}

void TestTimeFormat::shownValue()
{
    QFETCH(int, mode);
    QFETCH(int, value);
    PlayerModel player;
    // Four different values, so that a mode reading the wrong field is caught.
    player.TrackElapsed = 1;
    player.TrackRemaining = 2;
    player.DiscPosition = 3;
    player.DiscRemaining = 4;
    QCOMPARE(player.ShownTimeValue(TTimeDisplay(mode)), value);
}

void TestTimeFormat::marqueeCycles()
{
    // Starts at the full six marks, so the first step already wraps round to one; the seventh step
    // wraps again.
    QString m = QStringLiteral(">>>>>>");
    QStringList seen;
    for (int i = 0; i < 7; ++i)
        seen << (m = NextMarquee(m));
    QCOMPARE(seen, QStringList({">", ">>", ">>>", ">>>>", ">>>>>", ">>>>>>", ">"}));
}

void TestTimeFormat::clockFormatLeavesOutTheZone_data()
{
    // Long time formats as locales give them.
    QTest::addColumn<QString>("longFormat");
    QTest::addColumn<QString>("clockFormat");
    QTest::newRow("zone last") << "HH:mm:ss t"
                               << "HH:mm:ss";
    QTest::newRow("zone after AM/PM") << "h:mm:ss AP t"
                                      << "h:mm:ss AP";
    // The brackets or comma around the zone go with it, as does the blank that set it apart.
    QTest::newRow("zone in brackets") << "H:mm:ss (t)"
                                      << "H:mm:ss";
    QTest::newRow("zone in square brackets") << "APh:mm:ss [t]"
                                             << "APh:mm:ss";
    QTest::newRow("zone after a comma") << "h:mm:ss AP, t"
                                        << "h:mm:ss AP";
    QTest::newRow("zone first") << "t HH:mm:ss"
                                << "HH:mm:ss";
    QTest::newRow("zone first, no blank") << "t APh:mm:ss"
                                          << "APh:mm:ss";
    QTest::newRow("long zone name") << "HH:mm:ss tttt"
                                    << "HH:mm:ss";
    QTest::newRow("quoted t stays") << "H 'h' mm 'min' ss 's' t"
                                    << "H 'h' mm 'min' ss 's'";
    // A doubled quote mark inside quoted text stands for the mark itself, so the t after "clock"
    // is still quoted and stays.
    QTest::newRow("quoted text with a quote mark") << "'o''clock t' HH:mm:ss t"
                                                   << "'o''clock t' HH:mm:ss";
    QTest::newRow("literal after the quote") << "'kl'. HH:mm:ss t"
                                             << "'kl'. HH:mm:ss";
    QTest::newRow("no zone") << "HH:mm:ss"
                             << "HH:mm:ss";
}

void TestTimeFormat::clockFormatLeavesOutTheZone()
{
    QFETCH(QString, longFormat);
    // QTEST fetches the expected column itself, so there is no QFETCH for it.
    QTEST(ClockFormat(longFormat), "clockFormat");
}

void TestTimeFormat::clockFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Turkish") << "tr_TR"
                             << "14:05:09";
    QTest::newRow("German") << "de_DE"
                            << "14:05:09";
    QTest::newRow("Catalan, zone in brackets") << "ca_ES"
                                               << "14:05:09";
    QTest::newRow("Finnish, dots") << "fi_FI"
                                   << "14.05.09";
    QTest::newRow("American, 12 hours") << "en_US"
                                        << "2:05:09 PM";
}

void TestTimeFormat::clockFollowsTheLocale()
{
    QFETCH(QString, locale);
    // The locale is named rather than taken from the system, which keeps the result independent of
    // the machine's settings. Hour 14 tells 12-hour clocks from 24-hour ones, and 5 and 9 show the
    // leading zeros.
    QTEST(ClockText(QTime(14, 5, 9), QLocale(locale)), "shown");
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTimeFormat)
#include "tst_timeformat.moc"
