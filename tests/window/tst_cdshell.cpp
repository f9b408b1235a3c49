// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "catalog/Cdedit.h"
#include "desktop/AudioCdRegistration.h"
#include "desktop/BackgroundPlay.h"
#include "desktop/DesktopEntry.h"
#include "desktop/InstanceGuard.h"
#include "player/MediaPlayer.h"
#include "record/LocalPath.h"
#include "shared/PlayerModel.h"
#include "tests/support/CodePageFolder.h"
#include "tests/support/FormModel.h"
#include "tests/support/LocalMusicBrainz.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/ErrorReportingApplication.h"
#include "window/SpeedButton.h"
#include "window/VolumeSlider.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

// The main window's catalog button, volume button and way out, offscreen over a simulated
// drive; poll ticks are direct calls. The catalog, the desktop registration and the copies'
// sockets all live in a temporary folder.
class TestCdShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closeQuestion_data();
    void closeQuestion();
    void powerButtonCloses();
    void backgroundPlayLastsUntilTheDiscEnds();
    void raiseBringsBackgroundPlayBack();
    void raiseRestoresMinimisedWindow();
    void secondCopyHandsOver();
    void secondCopyHandsOverItsDisc_data();
    void secondCopyHandsOverItsDisc();
    void copyStartedMeanwhileWaitsAndHandsOver();
    void copyInItsStartErrorBoxLetsTheNextStart_data();
    void copyInItsStartErrorBoxLetsTheNextStart();
    void programInACodePageFolder();
    void editDuringDiscChanges_data();
    void editDuringDiscChanges();
    void failedWriteShowsErrorAndKeepsDisc();
    void volumeStartsMixerAndLiftsButtons_data();
    void volumeStartsMixerAndLiftsButtons();
    void ownSliderSetsTheStreamVolume_data();
    void ownSliderSetsTheStreamVolume();

private:
    // A window whose drive plays a disc of three ten-second tracks, loaded and playing.
    std::unique_ptr<TCDForm> playingForm(bool playsWithoutProgram);
    bool registered() const;
    // Runs the event loop, `first` in it, until the program quits; -1 when it never does.
    static int runUntilQuit(const std::function<void()>& first);
    // Starts `program` with `arguments` as their bytes stand (QProcess would mangle a path in a
    // folder named in a code page), offscreen and with `extra` in the environment.
    static void startProgram(QProcess& process, const QString& program,
                             const QStringList& arguments,
                             const QHash<QString, QString>& extra = {});
    // "Müzik" in code page 1254, the single byte 0xFC for ü, inside the test's folder.
    QString codePageFolder() const;

    QTemporaryDir m_home;
    SimulatedDrive* m_drive = nullptr;
    int m_asked = 0;
};

namespace {

const QList<int> kDiscA{10, 10, 10};
const QList<int> kDiscB{20, 20};

QString mimeAppsList(const QTemporaryDir& home)
{
    return home.filePath(QStringLiteral("config/mimeapps.list"));
}

// Runs `act` on the catalog editor once it is up, then leaves it however `act` did not.
void onEditor(const std::function<void(TCDEditForm&)>& act)
{
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TCDEditForm*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

void TestCdShell::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The registration follows the XDG folders as the desktop does, so they point in here.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("run"))));
}

void TestCdShell::init()
{
    QGuiApplication::setApplicationDisplayName(QString());
    QApplication::setQuitOnLastWindowClosed(true);
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_home.filePath(QStringLiteral("zeltrix.ini"))));
    QFile::remove(m_home.filePath(QStringLiteral("zeltrix.ini")));
    QFile::remove(mimeAppsList(m_home));
    m_asked = 0;
}

void TestCdShell::cleanup()
{
    qunsetenv("ZELTRIX_MIXER");
    qunsetenv("MIXER_MARKER");
}

std::unique_ptr<TCDForm> TestCdShell::playingForm(bool playsWithoutProgram)
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    m_drive->setPlaysWithoutProgram(playsWithoutProgram);
    m_drive->insertDisc(SimulatedDrive::audioDisc(kDiscA));
    auto form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    form->TickerTimer(); // loads the disc; the stopped layout starts it
    m_drive->advance(1000);
    form->TickerTimer();
    form->show();
    m_drive->clearLog();
    return form;
}

bool TestCdShell::registered() const
{
    QFile list(mimeAppsList(m_home));
    return list.open(QIODevice::ReadOnly) &&
           list.readAll().contains(QByteArray(kAudioCdMimeType) + '=' + kAudioCdDesktopId);
}

int TestCdShell::runUntilQuit(const std::function<void()>& first)
{
    QTimer failsafe; // only ever fires when the program fails to quit
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    failsafe.start(20000);
    QTimer::singleShot(0, first);
    return QCoreApplication::exec();
}

void TestCdShell::closeQuestion_data()
{
    QTest::addColumn<int>("deviceMode"); // what the device reports at the close
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    QTest::newRow("playing, No stops")
        << int(DeviceMode::Playing) << false << true << QStringList{"stop"};
    QTest::newRow("playing, Yes plays on") << int(DeviceMode::Playing) << true << true << none;
    QTest::newRow("paused") << int(DeviceMode::Paused) << true << false << none;
    QTest::newRow("stopped") << int(DeviceMode::Stopped) << true << false << none;
    QTest::newRow("door open") << int(DeviceMode::Open) << true << false << none;
}

// A drive with its own audio output: the program ends whatever the answer.
void TestCdShell::closeQuestion()
{
    QFETCH(int, deviceMode);
    QFETCH(bool, answerYes);
    QFETCH(bool, asked);
    QFETCH(QStringList, commands);
    auto form = playingForm(true);
    form->setBackgroundPlayQuestion([&] {
        ++m_asked;
        return answerYes;
    });
    if (deviceMode == int(DeviceMode::Open))
        m_drive->setDoorOpen(true);
    else
        m_drive->setState(DeviceMode(deviceMode));
    QCOMPARE(formModel().PlayerState, psPlaying); // the device is asked afresh, not this

    QCOMPARE(runUntilQuit([&] { form->close(); }), 0);
    QCOMPARE(m_asked, asked ? 1 : 0);
    QCOMPARE(m_drive->log(), commands);
    QVERIFY(registered());
    QVERIFY(!form->isVisible());
    QVERIFY(!form->playingInBackground());
}

void TestCdShell::powerButtonCloses()
{
    auto form = playingForm(true);
    form->setBackgroundPlayQuestion([&] {
        ++m_asked;
        return false;
    });
    QCOMPARE(runUntilQuit([&] { QTest::mouseClick(form->power, Qt::LeftButton); }), 0);
    QCOMPARE(m_asked, 1);
    QCOMPARE(m_drive->log(), QStringList{"stop"});
    QVERIFY(!form->isVisible());
}

// Music the program makes itself: the window goes, the program stays until the disc ends.
void TestCdShell::backgroundPlayLastsUntilTheDiscEnds()
{
    auto form = playingForm(false);
    form->setBackgroundPlayQuestion([] { return true; });
    form->close();
    QVERIFY(!form->isVisible());
    QVERIFY(form->playingInBackground());
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QVERIFY(!form->Ticker->isActive());
    QVERIFY(registered());

    // Past the end of track 1 with no poll: the disc plays through as a drive left alone would.
    m_drive->advance(15000);
    form->backgroundPlay().check();
    QVERIFY(form->playingInBackground());
    QCOMPARE(m_drive->log(), QStringList());

    QFile::remove(mimeAppsList(m_home));
    m_drive->advance(30000); // past the lead-out: the drive stops by itself
    QCOMPARE(runUntilQuit([&] { form->backgroundPlay().check(); }), 0);
    QVERIFY(!form->playingInBackground());
    QVERIFY(registered());
    QCOMPARE(m_drive->log(), QStringList());
}

void TestCdShell::raiseBringsBackgroundPlayBack()
{
    auto form = playingForm(false);
    form->TrackRepeatClick(); // would seek back to track 1 if the track end were stale
    form->setBackgroundPlayQuestion([] { return true; });
    QTest::mouseClick(form->power, Qt::LeftButton);
    QVERIFY(form->playingInBackground());
    m_drive->advance(21000); // into track 3 meanwhile

    // As a second copy asks over the socket.
    QLocalSocket copy;
    copy.connectToServer(form->instanceGuard().socketPath());
    QVERIFY(copy.waitForConnected(5000));
    copy.write("RAISE\n");
    QTRY_VERIFY(form->isVisible());
    QVERIFY(!form->playingInBackground());
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QVERIFY(form->Ticker->isActive());
    QVERIFY(!form->power->Down());

    form->TickerTimer();
    QCOMPARE(formModel().CurrentTrack, 3);
    QCOMPARE(form->TrackList->currentIndex(), 2);
    QCOMPARE(m_drive->log(), QStringList());
    QCOMPARE(formModel().PlayerState, psPlaying);
}

void TestCdShell::raiseRestoresMinimisedWindow()
{
    auto form = playingForm(true);
    form->showMinimized();
    QVERIFY(form->isMinimized());
    emit form->instanceGuard().raiseRequested();
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());
    QVERIFY(!form->playingInBackground());
}

// The real program, started while this window shows a disc, hands over and ends at once.
void TestCdShell::startProgram(QProcess& process, const QString& program,
                               const QStringList& arguments, const QHash<QString, QString>& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    const QStringList all = QStringList{program} + arguments;
    if (std::any_of(all.begin(), all.end(),
                    [](const QString& a) { return LocalPath::keepsBytes(a); }))
        process.start(QStringLiteral("/bin/sh"), CodePageFolder::shellArguments(all));
    else
        process.start(program, arguments);
}

QString TestCdShell::codePageFolder() const
{
    const QString folder =
        LocalPath::fromNative(QFile::encodeName(m_home.path()) + '/' + CodePageFolder::kMusic);
    return LocalPath::exists(folder) ? folder : CodePageFolder::make(m_home.path());
}

void TestCdShell::secondCopyHandsOver()
{
    auto form = playingForm(true);
    QVERIFY(InstanceGuard::titleMarksPlayer(form->applicationTitle()));
    QSignalSpy raised(&form->instanceGuard(), &InstanceGuard::raiseRequested);

    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(PLAYER_PROGRAM),
               {QStringLiteral("--device"), m_home.filePath(QStringLiteral("no-such-drive"))});
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(raised.count(), 1);
    QVERIFY(form->isVisible());
}

void TestCdShell::secondCopyHandsOverItsDisc_data()
{
    QTest::addColumn<QStringList>("arguments"); // "SHEET" stands for the sheet's full path
    QTest::addColumn<QString>("opened");        // the device the window opens
    QTest::addColumn<bool>("play");
    QTest::addColumn<bool>("inCodePageFolder"); // "Müzik" named with the byte 0xFC
    QTest::newRow("cue sheet") << QStringList{"SHEET"} << "SHEET" << false << false;
    QTest::newRow("cue sheet and /play")
        << QStringList{"/play", "SHEET"} << "SHEET" << true << false;
    QTest::newRow("--device") << QStringList{"--device", "SHEET"} << "SHEET" << false << false;
    QTest::newRow("file: URI") << QStringList{"URI"} << "SHEET" << false << false;
    // Named from the new copy's folder, which the running copy does not share.
    QTest::newRow("relative path") << QStringList{"Disk B %1 $x.cue"} << "SHEET" << false << false;
    QTest::newRow("drive, as the desktop names it")
        << QStringList{"/play", "cdda://sr7"} << "/dev/sr7" << true << false;
    QTest::newRow("code page folder") << QStringList{"/play", "SHEET"} << "SHEET" << true << true;
    QTest::newRow("code page folder, file: URI") << QStringList{"URI"} << "SHEET" << false << true;
}

// The real program, started with another disc while this window plays, hands the disc over and
// ends; the window opens it as a dropped one, and plays it at once for /play.
void TestCdShell::secondCopyHandsOverItsDisc()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, opened);
    QFETCH(bool, play);
    QFETCH(bool, inCodePageFolder);
    const QString folder = inCodePageFolder ? codePageFolder() : m_home.path();
    const QString sheet = folder + QStringLiteral("/Disk B %1 $x.cue");
    QVERIFY(CodePageFolder::write(sheet, {}));
    opened.replace(QLatin1String("SHEET"), sheet);
    const QUrl uri = inCodePageFolder ? CodePageFolder::fileUrl(sheet) : QUrl::fromLocalFile(sheet);
    for (QString& argument : arguments) {
        argument.replace(QLatin1String("SHEET"), sheet);
        argument.replace(QLatin1String("URI"), uri.toString(QUrl::FullyEncoded));
    }

    auto form = playingForm(true);
    QStringList made;
    SimulatedDrive* image = nullptr;
    form->setDriverMaker([&](const QString& device) {
        made << device;
        auto drive = std::make_unique<SimulatedDrive>();
        drive->insertDisc(SimulatedDrive::audioDisc(kDiscB));
        image = drive.get();
        return drive;
    });
    QSignalSpy raised(&form->instanceGuard(), &InstanceGuard::raiseRequested);

    QProcess copy;
    copy.setWorkingDirectory(m_home.path());
    startProgram(copy, QStringLiteral(PLAYER_PROGRAM), arguments);
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(raised.count(), 1);
    QTRY_COMPARE(made, QStringList{opened});
    QVERIFY(image);

    form->TickerTimer(); // the first poll of the new disc
    QCOMPARE(form->TrackList->count(), kDiscB.size());
    QCOMPARE(form->CDPanel->driver().deviceName(), image->deviceName());
    // A disc put in is started by its stopped layout, as any is; /play sends one Play more
    // after the load, as it does at the start.
    const int startsOfAnyDisc = 2;
    QCOMPARE(image->log().count(QStringLiteral("play")), startsOfAnyDisc + (play ? 1 : 0));
}

// The desktop's autorun and a click: the real program, started while this copy is still
// starting, waits for it; once this copy has shown its disc, the program hands over and ends.
void TestCdShell::copyStartedMeanwhileWaitsAndHandsOver()
{
    StartupTurn turn;
    QVERIFY(turn.isHeld());

    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zeltrix.desktop.debug=true"));
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(PLAYER_PROGRAM),
               {QStringLiteral("--device"), m_home.filePath(QStringLiteral("no-such-drive"))});
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += copy.readAllStandardError()).contains("waiting for it"),
                             20000);

    auto form = playingForm(true);
    QSignalSpy raised(&form->instanceGuard(), &InstanceGuard::raiseRequested);
    turn.release(); // as the program does after its first poll
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(raised.count(), 1);
}

void TestCdShell::copyInItsStartErrorBoxLetsTheNextStart_data()
{
    QTest::addColumn<bool>("inCodePageFolder");
    QTest::addColumn<QString>("shownFolder"); // as the box names it
    QTest::newRow("plain folder") << false << m_home.path();
    QTest::newRow("code page folder") << true << m_home.filePath(QStringLiteral("Müzik"));
}

// A copy whose disc image has gone shows why in a box and waits there for the user; it has
// let go of its start-up turn first, so the next start need not wait for that box.
void TestCdShell::copyInItsStartErrorBoxLetsTheNextStart()
{
    QFETCH(bool, inCodePageFolder);
    QFETCH(QString, shownFolder);
    const QString folder = inCodePageFolder ? codePageFolder() : m_home.path();
    const QString sheet = folder + QStringLiteral("/gone.cue");
    QProcess copy;
    startProgram(copy, QStringLiteral(PLAYER_PROGRAM), {QStringLiteral("--analog"), sheet},
                 {{QStringLiteral("ZELTRIX_MUSICBRAINZ"), QStringLiteral("off")}});
    QByteArray log;
    QTRY_VERIFY2_WITH_TIMEOUT((log += copy.readAllStandardError()).contains("Cannot start:"),
                              log.constData(), 20000);
    // A missing sheet is a missing file, --analog or not, never a drive. The box's text (logged
    // as it is shown) reads a code page's byte as the code page does.
    const QString shown = shownFolder + QStringLiteral("/gone.cue");
    QVERIFY2(log.contains(QStringLiteral("The cue sheet %1 does not exist").arg(shown).toUtf8()),
             log.constData());
    QVERIFY(!log.contains("drive"));
    // Far longer than a copy waits for another that is starting: only a turn let go of is had.
    const StartupTurn turn(60000);
    QVERIFY(turn.isHeld());
    QCOMPARE(copy.state(), QProcess::Running); // still in its box
    copy.kill();
    QVERIFY(copy.waitForFinished(5000));
}

// A copy of the program kept in a folder named in code page 1254, as on a disk shared with
// Windows, started with a disc image in that folder: it plays the image, finds the fetcher
// beside it and asks for the disc's names, and at its end offers itself for audio CDs.
void TestCdShell::programInACodePageFolder()
{
    const QString folder = codePageFolder();
    QVERIFY(!folder.isEmpty());
    const QString program = folder + QStringLiteral("/zeltrix-cdplayer");
    QVERIFY(CodePageFolder::copy(QStringLiteral(PLAYER_PROGRAM), program));
    QVERIFY(CodePageFolder::copy(QStringLiteral(FETCHER_PROGRAM),
                                 folder + QStringLiteral("/zeltrix-fetch")));
    const QByteArray sectors(3 * 10 * 75 * 2352, '\0'); // three tracks of ten seconds
    QVERIFY(CodePageFolder::write(folder + QStringLiteral("/disc.bin"), sectors));
    const QString sheet = folder + QStringLiteral("/disc.cue");
    QVERIFY(CodePageFolder::write(sheet, "FILE \"disc.bin\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n"
                                         "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n"));
    LocalMusicBrainz service;

    QProcess copy;
    startProgram(copy, program, {sheet},
                 {{QStringLiteral("ZELTRIX_MUSICBRAINZ"), service.url().toString()},
                  {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zeltrix.*.debug=true")}});
    QByteArray log;
    QTRY_VERIFY2_WITH_TIMEOUT(!service.requests().isEmpty(),
                              (log += copy.readAllStandardError()).constData(), 20000);
    QVERIFY(service.requests().first().contains("GET /ws/2/discid/"));
    // Ended as logging out ends it.
    copy.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    log += copy.readAllStandardError();
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, log.constData());
    QVERIFY2(registered(), log.constData());
    QFile entry(m_home.filePath(QStringLiteral("data/applications/")) + kAudioCdDesktopId);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(DesktopEntry::value(entry.readAll(), "Exec"), DesktopEntry::execLine(program));
}

void TestCdShell::editDuringDiscChanges_data()
{
    QTest::addColumn<QStringList>("duringEdit");
    QTest::addColumn<bool>("shownAtOnce");
    QTest::newRow("disc stays") << QStringList() << true;
    QTest::newRow("disc taken out") << QStringList{"out"} << false;
    QTest::newRow("same disc back") << QStringList{"out", "in A"} << true;
    QTest::newRow("another disc") << QStringList{"out", "in B"} << false;
}

void TestCdShell::editDuringDiscChanges()
{
    QFETCH(QStringList, duringEdit);
    QFETCH(bool, shownAtOnce);
    auto form = playingForm(true);
    const QString idA = formModel().DiscId;
    bool pollRuns = false;
    onEditor([&](TCDEditForm& editor) {
        pollRuns = form->Ticker->isActive();
        editor.EdTitle->setText(QStringLiteral("Gece Yarısı"));
        editor.EdTitleExit();
        editor.EdTrack->setText(QStringLiteral("Açılış"));
        for (const QString& step : duringEdit) {
            if (step == QLatin1String("out"))
                m_drive->removeDisc();
            else
                m_drive->insertDisc(
                    SimulatedDrive::audioDisc(step == QLatin1String("in A") ? kDiscA : kDiscB));
            form->TickerTimer();
        }
        editor.OKBtn->click();
    });
    QTest::mouseClick(form->detay, Qt::LeftButton);
    QVERIFY(pollRuns);
    QVERIFY(!form->detay->Down());

    TDiscRecord stored;
    ReadCatalog(idA, stored);
    QCOMPARE(stored.Title.toString(), QStringLiteral("Gece Yarısı"));
    if (shownAtOnce) {
        QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Gece Yarısı"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Açılış"));
        QCOMPARE(formModel().Disc.Title.toString(), QStringLiteral("Gece Yarısı"));
        return;
    }
    QVERIFY(formModel().Disc.Title.toString() != QStringLiteral("Gece Yarısı"));
    if (formModel().DiscId.isEmpty()) {
        QCOMPARE(form->TitleOfCD->text(), QString());
        // The names show when the disc comes back.
        m_drive->insertDisc(SimulatedDrive::audioDisc(kDiscA));
        form->TickerTimer();
        QCOMPARE(formModel().DiscId, idA);
        QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Gece Yarısı"));
    } else {
        QVERIFY(formModel().DiscId != idA);
        QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız"));
    }
}

void TestCdShell::failedWriteShowsErrorAndKeepsDisc()
{
    const QString folder = m_home.filePath(QStringLiteral("a folder"));
    QVERIFY(QDir().mkpath(folder));
    auto form = playingForm(true);
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(folder)); // a folder cannot be written as a file
    const QString titleShown = form->TitleOfCD->text();
    const int listLines = form->TrackList->count();
    const QString caption = form->windowTitle();

    onEditor([&](TCDEditForm& editor) {
        editor.EdTitle->setText(QStringLiteral("Kayıp"));
        editor.EdTitleExit();
        editor.EdTrack->setText(QStringLiteral("Kayıp parça"));
        editor.OKBtn->click();
    });
    QTest::mouseClick(form->detay, Qt::LeftButton);
    // The error box comes up once the editor has gone.
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QCOMPARE(box->text(),
             QStringLiteral("Unable to write to %1: it is a folder, not a file.").arg(folder));
    box->accept();
    QVERIFY(formModel().Disc.Title.isEmpty());
    QCOMPARE(formModel().Disc.track(1).Name.toString(), QString());
    QCOMPARE(form->TitleOfCD->text(), titleShown);
    QCOMPARE(form->TrackList->count(), listLines);
    QCOMPARE(form->windowTitle(), caption);
}

void TestCdShell::volumeStartsMixerAndLiftsButtons_data()
{
    QTest::addColumn<bool>("mixerThere");
    QTest::newRow("mixer starts") << true;
    QTest::newRow("no mixer: the player's own slider") << false;
}

void TestCdShell::volumeStartsMixerAndLiftsButtons()
{
    QFETCH(bool, mixerThere);
    const QString script = m_home.filePath(QStringLiteral("mixer.sh"));
    const QString marker = m_home.filePath(QStringLiteral("mixer-started"));
    QFile::remove(marker);
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntouch \"$MIXER_MARKER\"\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    qputenv("MIXER_MARKER", QFile::encodeName(marker));
    qputenv("ZELTRIX_MIXER",
            QFile::encodeName(mixerThere ? script : m_home.filePath(QStringLiteral("none"))));

    auto form = playingForm(true);
    QVERIFY(form->MMPlay->Down());
    QTest::mouseClick(form->Volume, Qt::LeftButton);
    for (TSpeedButton* b :
         {form->MMPlay, form->MMPause, form->MMStop, form->MMPrev, form->MMRewind, form->MMForward,
          form->MMNext, form->MMEject, form->detay, form->Volume})
        QVERIFY(!b->Down());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    if (mixerThere) {
        QTRY_VERIFY(QFile::exists(marker));
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    } else {
        QVERIFY(qobject_cast<VolumeSlider*>(QApplication::activePopupWidget()));
    }
}

void TestCdShell::ownSliderSetsTheStreamVolume_data()
{
    QTest::addColumn<bool>("playsWithoutProgram");
    QTest::newRow("sound made by the player") << false;
    QTest::newRow("the drive's own output") << true;
}

void TestCdShell::ownSliderSetsTheStreamVolume()
{
    // No mixer configured and none on PATH.
    QFETCH(bool, playsWithoutProgram);
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    qunsetenv("ZELTRIX_MIXER");
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    auto form = playingForm(playsWithoutProgram);
    m_drive->setVolume(0.7);
    QTest::mouseClick(form->Volume, Qt::LeftButton);
    qputenv("PATH", path);
    auto* popup = qobject_cast<VolumeSlider*>(QApplication::activePopupWidget());
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QSlider* slider = popup->slider();
    QCOMPARE(slider->isEnabled(), !playsWithoutProgram);
    if (playsWithoutProgram) {
        QCOMPARE(slider->value(), 100); // what the drive plays at, out of reach
        return;
    }
    QCOMPARE(slider->value(), 70);
    QCOMPARE(QApplication::focusWidget(), slider);
    QTest::keyClick(slider, Qt::Key_PageDown);
    QCOMPARE(m_drive->volume(), 0.6);
    slider->setValue(100);
    QCOMPARE(m_drive->volume(), 1.0);
    QTest::keyClick(slider, Qt::Key_Escape);
    QTRY_VERIFY(!popup->isVisible());
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestCdShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cdshell.moc"
