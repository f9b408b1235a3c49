#include "CommandLine.h"
#include "ErrorReportingApplication.h"
#include "ZeltrixVersion.h"

#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void deviceFromArgument_data();
    void deviceFromArgument();
    void action_data();
    void action();
    void readSpeed_data();
    void readSpeed();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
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
        << QStringList{"x.cue", "/play"} << "x.cue" << false << false << int(SW_SHOWNORMAL);
    QTest::newRow("/play and a drive")
        << QStringList{"/play", "/dev/sr1"} << "/dev/sr1" << false << true << int(SW_SHOWNORMAL);
    QTest::newRow("cdda URI as a desktop hands it over")
        << QStringList{"cdda://sr0/"} << "/dev/sr0" << false << false << int(SW_SHOWNORMAL);
    QTest::newRow("Qt's options and their values passed over")
        << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse",
                       "--display", ":3",        "/play"}
        << "" << false << true << int(SW_SHOWNORMAL);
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
    QCOMPARE(options.action, CommandLine::Action::Run);
}

void TestCommandLine::deviceFromArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("device"); // empty: refused
    QTest::newRow("device path") << "/dev/sr0"
                                 << "/dev/sr0";
    QTest::newRow("relative cue sheet") << "discs/a b.cue"
                                        << "discs/a b.cue";
    QTest::newRow("drive by name") << "cdda://sr0"
                                   << "/dev/sr0";
    QTest::newRow("drive by name, slash") << "cdda://sr1/"
                                          << "/dev/sr1";
    QTest::newRow("drive by path") << "cdda:///dev/sr0"
                                   << "/dev/sr0";
    QTest::newRow("scheme in capitals") << "CDDA://sr0"
                                        << "/dev/sr0";
    QTest::newRow("file URI of a cue sheet") << "file:///home/a/My%20Disc.cue"
                                             << "/home/a/My Disc.cue";
    QTest::newRow("a track of the drive is no drive") << "cdda://sr0/Track%201.wav"
                                                      << "";
    QTest::newRow("no climbing out of /dev") << "cdda:///dev/../etc/passwd"
                                             << "";
    QTest::newRow("other scheme") << "http://example.org/a.cue"
                                  << "";
}

void TestCommandLine::deviceFromArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, device);
    QCOMPARE(DeviceFromArgument(argument), device);
}

void TestCommandLine::action_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");
    using A = CommandLine::Action;
    QTest::newRow("help") << QStringList{"--help"} << int(A::ShowHelp) << "";
    QTest::newRow("-h after Qt's option")
        << QStringList{"-platform", "xcb", "-h"} << int(A::ShowHelp) << "";
    QTest::newRow("version wins over what follows")
        << QStringList{"--version", "--bogus"} << int(A::ShowVersion) << "";
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << int(A::Refuse) << "unknown option --bogus (see --help)";
    QTest::newRow("Qt's flag given a value")
        << QStringList{"-reverse=1"} << int(A::Refuse) << "unknown option -reverse=1 (see --help)";
    QTest::newRow("--device without a value")
        << QStringList{"--device"} << int(A::Refuse) << "--device needs a drive or a cue sheet";
    QTest::newRow("URI that names no drive")
        << QStringList{"/play", "smb://host/a.cue"} << int(A::Refuse)
        << "not a drive or a cue sheet: smb://host/a.cue";
}

void TestCommandLine::readSpeed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("speed"); // -1: refused
    QTest::newRow("quiet by default") << QStringList{} << 4;
    QTest::newRow("the drive's own") << QStringList{"--speed", "0"} << 0;
    QTest::newRow("with =") << QStringList{"--speed=24"} << 24;
    QTest::newRow("no value") << QStringList{"--speed"} << -1;
    QTest::newRow("not a number") << QStringList{"--speed", "fast"} << -1;
    QTest::newRow("negative") << QStringList{"--speed=-1"} << -1;
    QTest::newRow("beyond any drive") << QStringList{"--speed", "73"} << -1;
}

void TestCommandLine::readSpeed()
{
    QFETCH(QStringList, args);
    QFETCH(int, speed);
    const CommandLine options = ParseCommandLine(QStringList{"zeltrix-cdplayer"} + args);
    if (speed < 0) {
        QCOMPARE(int(options.action), int(CommandLine::Action::Refuse));
        QCOMPARE(options.error, QStringLiteral("--speed needs a whole number from 0 to 72"));
    } else {
        QCOMPARE(int(options.action), int(CommandLine::Action::Run));
        QCOMPARE(options.readSpeed, speed);
    }
}

void TestCommandLine::action()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, error);
    const CommandLine options = ParseCommandLine(QStringList{"zeltrix-cdplayer"} + args);
    QCOMPARE(int(options.action), action);
    QCOMPARE(options.error, error);
}

// The real program: --help and --version answer and end without any display; a wrong option
// ends it with one line and exit code 2.
void TestCommandLine::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: zeltrix-cdplayer"
                          << "";
    QTest::newRow("version") << QStringList{"-platform", "xcb", "--version"} << 0
                             << QString("zeltrix-cdplayer ") + kZeltrixVersion + "\n"
                             << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "zeltrix-cdplayer: unknown option --bogus (see --help)\n";
}

void TestCommandLine::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PLAYER_PROGRAM), args);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
    if (args.first() == QLatin1String("--help")) {
        QVERIFY(stdOut.contains(QLatin1String("/play")));
        QVERIFY(stdOut.contains(QLatin1String("--device")));
    }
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
