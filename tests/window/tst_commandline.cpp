// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZeltrixVersion.h"
#include "desktop/CommandLine.h"
#include "tests/support/ToneImage.h"
#include "window/CommandLineBox.h"
#include "window/ErrorReportingApplication.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    void errorNeedsBox_data();
    void errorNeedsBox();
    void errorWithoutTerminalShowsBox_data();
    void errorWithoutTerminalShowsBox();
    void startsFromAFolderNamedInAnotherCodePage();
    void qtTakesOutWhatWePassOver_data();
    void qtTakesOutWhatWePassOver();
    void xcbTakesOutWhatWePassOver_data();
    void xcbTakesOutWhatWePassOver();
    void cleanupTestCase();

private:
    static void addQtOptionRows(bool xcb);
    void compareWithQt(const QString& platform);

    QProcess m_xvfb;
    QString m_display;
};

namespace {

// What the X11 platform alone takes out, and the values the options are tried with.
const QStringList kXcbOnly{"display", "geometry", "title",  "icon",
                           "name",    "visual",   "nograb", "dograb"};

QString trialValue(const QString& option)
{
    if (option == u"platform" || option == u"display")
        return "{" + option + "}";
    if (option.endsWith(u"geometry"))
        return QStringLiteral("100x100");
    if (option == u"style")
        return QStringLiteral("fusion");
    if (option == u"visual")
        return QStringLiteral("33");
    return QStringLiteral("x");
}

} // namespace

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

void TestCommandLine::errorNeedsBox_data()
{
    QTest::addColumn<bool>("stdinTerminal");
    QTest::addColumn<bool>("stderrTerminal");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("box");
    QTest::newRow("started in a terminal") << true << true << true << false;
    QTest::newRow("errors sent to a file") << true << false << true << false;
    QTest::newRow("input from a pipe") << false << true << true << false;
    QTest::newRow("started by the desktop") << false << false << true << true;
    QTest::newRow("nowhere to show a box") << false << false << false << false;
}

void TestCommandLine::errorNeedsBox()
{
    QFETCH(bool, stdinTerminal);
    QFETCH(bool, stderrTerminal);
    QFETCH(bool, display);
    QFETCH(bool, box);
    QCOMPARE(CommandLineErrorNeedsBox(stdinTerminal, stderrTerminal, display), box);
}

void TestCommandLine::errorWithoutTerminalShowsBox_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("told");
    QTest::newRow("a track's URI the desktop hands over")
        << QStringList{"cdda://sr0/Track 1.wav"}
        << "Error box: not a drive or a cue sheet: cdda://sr0/Track 1.wav";
    QTest::newRow("an unknown option")
        << QStringList{"--bogus"} << "Error box: unknown option --bogus (see --help)";
}

// Started with no terminal (its input and errors are pipes here, as under a launcher) and with
// a display, the real program shows the command line's error in a box as well, and waits there.
void TestCommandLine::errorWithoutTerminalShowsBox()
{
    QFETCH(QStringList, args);
    QFETCH(QString, told);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PLAYER_PROGRAM), args);
    QByteArray err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += program.readAllStandardError()).contains(told.toUtf8()),
                              err.constData(), 20000);
    QVERIFY(err.startsWith("zeltrix-cdplayer: "));
    QCOMPARE(program.state(), QProcess::Running); // the box waits for the user
    program.kill();
    QVERIFY(program.waitForFinished(5000));
}

// Copied into a folder whose name is no UTF-8 and started from there, the real program opens
// its disc: nothing it needs is found through the text of its own path.
void TestCommandLine::startsFromAFolderNamedInAnotherCodePage()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QString cuePath;
    QVERIFY(writeToneImage(home.path(), 2, &cuePath));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zeltrix.devices.info=true"));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), home.path());
    env.insert(QStringLiteral("ZELTRIX_CATALOG"), home.filePath(QStringLiteral("zeltrix.ini")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The folder is named in bytes (0xFF 0xFE, "\377\376"), which no QString argument can carry.
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("dir=\"$1/$(printf '\\377\\376')\" && mkdir \"$dir\" && "
                                  "cp \"$2\" \"$dir/\" && cd \"$dir\" && "
                                  "exec ./zeltrix-cdplayer --offline --device \"$3\""),
                   QStringLiteral("sh"), home.path(), QStringLiteral(PLAYER_PROGRAM), cuePath});
    QByteArray log;
    QTRY_VERIFY2_WITH_TIMEOUT((log += program.readAll()).contains("A disc of 2 tracks"),
                              log.constData(), 20000);
    program.kill();
    program.waitForFinished(5000);
    // QTemporaryDir cannot name what it would remove in there.
    QProcess::execute(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("rm -rf \"$1\"/*"),
                       QStringLiteral("sh"), home.path()});
}

// Every Qt option the command line passes over, in each form it is passed over in, is taken out
// by the Qt in use when the application object is built; "-name=value" of an option Qt takes
// only as "-name value" is left by both.
void TestCommandLine::addQtOptionRows(bool xcb)
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("taken");
    for (const QtOption& option : QtOptions()) {
        const QString name = QString::fromLatin1(option.name.data(), qsizetype(option.name.size()));
        if (kXcbOnly.contains(name) != xcb)
            continue;
        const QStringList value = option.takesValue ? QStringList{trialValue(name)} : QStringList{};
        for (const QString& dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
            const QStringList options = QStringList{dashes + name} + value;
            QTest::newRow(qPrintable(options.join(u' '))) << options << true;
        }
        if (option.takesValue) {
            const QString joined = "-" + name + "=" + value.first();
            QTest::newRow(qPrintable(joined)) << QStringList{joined} << option.inlineValue;
        }
    }
}

void TestCommandLine::compareWithQt(const QString& platform)
{
    QFETCH(QStringList, options);
    QFETCH(bool, taken);
    options.replaceInStrings(QStringLiteral("{platform}"), platform);
    options.replaceInStrings(QStringLiteral("{display}"), m_display);
    const QString sentinel = QStringLiteral("sentinel.cue");
    const QStringList args = options + QStringList{sentinel};

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QT_OPTIONS_PROBE), args);
    QVERIFY(probe.waitForFinished(20000));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             probe.readAllStandardError().constData());
    const QStringList left =
        QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Joined, so that a difference shows what Qt left.
    QCOMPARE(left.join(u' '), (taken ? QStringList{sentinel} : args).join(u' '));

    const CommandLine parsed =
        ParseCommandLine(QStringList{QStringLiteral("zeltrix-cdplayer")} + args);
    if (taken) {
        QCOMPARE(parsed.action, CommandLine::Action::Run);
        QCOMPARE(parsed.device, sentinel);
    } else {
        QCOMPARE(parsed.action, CommandLine::Action::Refuse);
    }
}

void TestCommandLine::qtTakesOutWhatWePassOver_data()
{
    addQtOptionRows(false);
}

void TestCommandLine::qtTakesOutWhatWePassOver()
{
    compareWithQt(QStringLiteral("offscreen"));
}

void TestCommandLine::xcbTakesOutWhatWePassOver_data()
{
    addQtOptionRows(true);
}

// The X11 platform's own options, on an X server of the test's own.
void TestCommandLine::xcbTakesOutWhatWePassOver()
{
    if (m_display.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("640x480x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning,
                                 20000);
        const QString number = QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb did not start");
        m_display = ":" + number;
    }
    compareWithQt(QStringLiteral("xcb"));
}

void TestCommandLine::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
