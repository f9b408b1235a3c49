#include "CommandLine.h"
#include "ErrorReportingApplication.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void errorBoxText_data();
    void errorBoxText();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("analog");
    QTest::addColumn<bool>("play");
    QTest::addColumn<int>("show");
    QTest::newRow("nothing") << QStringList{} << "" << false << false << int(SW_SHOWNORMAL);
    QTest::newRow("/play") << QStringList{"/play"} << "" << false << true << int(SW_SHOWNORMAL);
    QTest::newRow("/PLAY does not count")
        << QStringList{"/PLAY"} << "" << false << false << int(SW_SHOWNORMAL);
    QTest::newRow("/play not first")
        << QStringList{"x", "/play"} << "" << false << false << int(SW_SHOWNORMAL);
    QTest::newRow("options before /play") << QStringList{"--device", "d.cue", "--analog", "/play"}
                                          << "d.cue" << true << true << int(SW_SHOWNORMAL);
    QTest::newRow("device=") << QStringList{"--device=/dev/sr1"} << "/dev/sr1" << false << false
                             << int(SW_SHOWNORMAL);
    QTest::newRow("maximized") << QStringList{"--maximized"} << "" << false << false
                               << int(SW_SHOWMAXIMIZED);
    QTest::newRow("minimized") << QStringList{"--minimized"} << "" << false << false
                               << int(SW_SHOWMINNOACTIVE);
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, device);
    QFETCH(bool, analog);
    QFETCH(bool, play);
    QFETCH(int, show);
    const CommandLine options = ParseCommandLine(QStringList{"zeltrix-cdplayer"} + args);
    QCOMPARE(options.device, device);
    QCOMPARE(options.analog, analog);
    QCOMPARE(options.play, play);
    QCOMPARE(int(options.showCommand), show);
}

void TestCommandLine::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("full stop added") << "No MCI device open"
                                     << "No MCI device open.";
    QTest::newRow("not doubled") << "Disk okunamadı."
                                 << "Disk okunamadı.";
}

void TestCommandLine::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ErrorReportingApplication::ErrorBoxText(message), text);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
