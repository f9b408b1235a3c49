// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "player/MediaPlayer.h"
#include "player/PlayerState.h"
#include "record/LocalPath.h"
#include "shared/PlayerModel.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/CdRemote.h"
#include "window/SpeedButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// The main window as the desktop's remote control sees and steers it, offscreen over a
// simulated drive; poll ticks are direct calls. The catalog, the desktop registration and the
// copies' sockets live in a temporary folder.
class TestCdRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void stateOfAPlayingDisc();
    void nextAndPreviousOfferedWhereTheyMove_data();
    void nextAndPreviousOfferedWhereTheyMove();
    void urlNamesTheDriveOrTheImage_data();
    void urlNamesTheDriveOrTheImage();
    void remoteCommandIsTheButtonsClick_data();
    void remoteCommandIsTheButtonsClick();
    void seekGoesThroughSeekToAndShowsThePosition();
    void positionIsReadAfresh();
    void loopStatusPressesThePlayModeButtons();
    void volumeOnlyForSoundTheProgramMakes();
    void quitStopsTheDiscWithoutAQuestion();
    void quitEndsBackgroundPlay();
    void raiseRestoresTheWindow();
    void desktopHearsAfterEachPollAndScan();

private:
    // A window whose drive plays a disc of three ten-second tracks, loaded and playing track 1.
    void makePlayingForm(bool playsWithoutProgram = true);
    // What a command left behind: the drive's commands, the state, the track, the buttons down.
    QStringList outcome() const;

    QTemporaryDir m_home;
    std::unique_ptr<TCDForm> m_form;
    SimulatedDrive* m_drive = nullptr;
    int m_asked = 0;
};

namespace {

const QList<int> kDisc{10, 10, 10};

} // namespace

void TestCdRemote::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("run"))));
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_home.filePath(QStringLiteral("zeltrix.ini"))));
}

void TestCdRemote::init()
{
    m_form.reset();
    m_asked = 0;
}

void TestCdRemote::makePlayingForm(bool playsWithoutProgram)
{
    m_form.reset();
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    m_drive->setPlaysWithoutProgram(playsWithoutProgram);
    m_drive->insertDisc(SimulatedDrive::audioDisc(kDisc));
    m_form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    m_form->setBackgroundPlayQuestion([this] {
        ++m_asked;
        return true;
    });
    m_form->TickerTimer(); // loads the disc; the stopped layout starts it
    m_drive->advance(1000);
    m_form->TickerTimer();
    QCOMPARE(m_form->model().PlayerState, psPlaying);
    m_drive->clearLog();
}

QStringList TestCdRemote::outcome() const
{
    QStringList down;
    for (TSpeedButton* button : m_form->findChildren<TSpeedButton*>())
        if (button->Down())
            down << button->Hint();
    down.sort();
    return QStringList{m_drive->log().join(','), QString::number(m_form->model().PlayerState),
                       QString::number(m_form->model().CurrentTrack), down.join(',')};
}

void TestCdRemote::stateOfAPlayingDisc()
{
    TDiscRecord names;
    names.TrackCount = 3;
    names.Title = TShortText::fromString(QStringLiteral("Gece Yarısı"));
    names.Artist = TShortText::fromString(QStringLiteral("Barış"));
    names.trackRef(2).Name = TShortText::fromString(QStringLiteral("Açılış"));
    TDiscRecord lengths;
    lengths.TrackCount = 3;
    for (int track = 1; track <= 3; ++track)
        lengths.trackRef(track).Length = 10000;
    WriteCatalog(MakeDiscId(lengths), names);

    makePlayingForm();
    CdRemote remote(*m_form);
    m_drive->advance(10500); // into track 2
    m_form->TickerTimer();
    const RemoteState state = remote.state();
    QCOMPARE(state.playback, RemoteState::Playback::Playing);
    QCOMPARE(state.loop, RemoteState::Loop::None);
    QCOMPARE(state.discId, m_form->model().DiscId);
    QCOMPARE(state.track, 2);
    QCOMPARE(state.trackLengthMs, 10000);
    QCOMPARE(state.title, QStringLiteral("Açılış"));
    QCOMPARE(state.album, QStringLiteral("Gece Yarısı"));
    QCOMPARE(state.artist, QStringLiteral("Barış"));
    QVERIFY(state.canPlay && state.canPause && state.canStop && state.canSeek);
    QVERIFY(state.canGoNext && state.canGoPrevious);

    m_form->MMPause->Click();
    const RemoteState paused = remote.state();
    QCOMPARE(paused.playback, RemoteState::Playback::Paused);
    QVERIFY(paused.canPlay && paused.canPause && paused.canSeek);
    QVERIFY(!paused.canGoNext && !paused.canGoPrevious); // as the paused layout has them

    m_form->MMEject->Click();
    const RemoteState empty = remote.state();
    QCOMPARE(empty.playback, RemoteState::Playback::Stopped);
    QCOMPARE(empty.track, 0);
    QVERIFY(!empty.canPlay && !empty.canSeek && !empty.canStop);
    QFile::remove(CatalogPath());
}

void TestCdRemote::nextAndPreviousOfferedWhereTheyMove_data()
{
    QTest::addColumn<int>("positionMs"); // from the start of the disc of three 10 s tracks
    QTest::addColumn<RemoteState::Loop>("loop");
    QTest::addColumn<bool>("canGoNext");
    QTest::addColumn<bool>("canGoPrevious");
    using Loop = RemoteState::Loop;
    QTest::newRow("track 1, early") << 2000 << Loop::None << true << false;
    QTest::newRow("track 1, late: Prev restarts it") << 7000 << Loop::None << true << true;
    QTest::newRow("track 2, early") << 12000 << Loop::None << true << true;
    QTest::newRow("the last track") << 22000 << Loop::None << false << true;
    QTest::newRow("the last track, the disc repeating") << 22000 << Loop::Playlist << false << true;
    QTest::newRow("the last track, the track repeating") << 22000 << Loop::Track << false << true;
    QTest::newRow("track 1, early, the disc repeating") << 2000 << Loop::Playlist << true << false;
}

void TestCdRemote::nextAndPreviousOfferedWhereTheyMove()
{
    QFETCH(int, positionMs);
    QFETCH(RemoteState::Loop, loop);
    QFETCH(bool, canGoNext);
    QFETCH(bool, canGoPrevious);
    makePlayingForm(); // at 1000 ms
    CdRemote remote(*m_form);
    remote.setLoop(loop);
    m_drive->advance(positionMs - 1000);
    m_form->TickerTimer();
    QCOMPARE(remote.state().canGoNext, canGoNext);
    QCOMPARE(remote.state().canGoPrevious, canGoPrevious);
    // Offered is what a click would do: the track or the position moves.
    const int track = m_form->model().CurrentTrack;
    m_drive->clearLog();
    remote.next();
    QCOMPARE(m_form->model().CurrentTrack != track, canGoNext);
    makePlayingForm();
    CdRemote again(*m_form);
    again.setLoop(loop);
    m_drive->advance(positionMs - 1000);
    m_form->TickerTimer();
    m_drive->clearLog();
    again.previous();
    QCOMPARE(!m_drive->log().isEmpty(), canGoPrevious);
}

void TestCdRemote::urlNamesTheDriveOrTheImage_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("url");
    QTest::newRow("a drive") << QStringLiteral("/dev/sr0") << QStringLiteral("cdda:///dev/sr0#2");
    QTest::newRow("a disc image") << QStringLiteral("/srv/Plaklar/Gece Yarısı.cue")
                                  << QStringLiteral(
                                         "file:///srv/Plaklar/Gece%20Yar%C4%B1s%C4%B1.cue");
    // "Müzik" named in code page 1254: the URL carries the folder's byte 0xFC.
    QTest::newRow("a disc image in a code page folder")
        << LocalPath::fromNative("/srv/M\xfczik/disc.cue")
        << QStringLiteral("file:///srv/M%FCzik/disc.cue");
}

void TestCdRemote::urlNamesTheDriveOrTheImage()
{
    QFETCH(QString, device);
    QFETCH(QString, url);
    makePlayingForm();
    m_drive->setDeviceName(device);
    CdRemote remote(*m_form);
    m_drive->advance(10500); // into track 2
    m_form->TickerTimer();
    QCOMPARE(remote.state().url, url);
    m_form->MMEject->Click();
    QCOMPARE(remote.state().url, QString()); // no disc, no track to name
}

void TestCdRemote::remoteCommandIsTheButtonsClick_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("elapsedMs"); // into track 2 when the command comes
    for (const char* command : {"play", "pause", "stop", "next", "previous"}) {
        QTest::addRow("%s early in the track", command) << command << 2000;
        QTest::addRow("%s late in the track", command) << command << 7000;
    }
}

void TestCdRemote::remoteCommandIsTheButtonsClick()
{
    QFETCH(QString, command);
    QFETCH(int, elapsedMs);
    const QHash<QString, std::pair<void (CdRemote::*)(), TSpeedButton * TCDForm::*>> commands{
        {"play", {&CdRemote::play, &TCDForm::MMPlay}},
        {"pause", {&CdRemote::pause, &TCDForm::MMPause}},
        {"stop", {&CdRemote::stop, &TCDForm::MMStop}},
        {"next", {&CdRemote::next, &TCDForm::MMNext}},
        {"previous", {&CdRemote::previous, &TCDForm::MMPrev}},
    };
    const auto [remoteCommand, button] = commands.value(command);
    auto run = [&](const std::function<void()>& act) {
        makePlayingForm();
        m_drive->advance(10000 + elapsedMs);
        m_form->TickerTimer();
        m_drive->clearLog();
        act();
        return outcome();
    };
    const QStringList clicked = run([&] { ((*m_form).*button)->Click(); });
    const QStringList remote = run([&] {
        CdRemote cdRemote(*m_form);
        (cdRemote.*remoteCommand)();
    });
    QCOMPARE(remote, clicked);
}

void TestCdRemote::seekGoesThroughSeekToAndShowsThePosition()
{
    makePlayingForm();
    CdRemote remote(*m_form);
    remote.seek(4000);
    // Track 1 starts at 2000; a playing device is paused, moved and resumed.
    // (This drive stands still after a seek, so the resume falls back to Play.)
    QCOMPARE(m_drive->log(), (QStringList{"pause", "seek 6000", "resume", "play"}));
    QCOMPARE(m_form->model().TrackElapsed, 4000);
    QCOMPARE(remote.positionMs(), 4000);
    QCOMPARE(m_form->Label4->text(), QStringLiteral("00:04"));
}

void TestCdRemote::positionIsReadAfresh()
{
    makePlayingForm();
    CdRemote remote(*m_form);
    const std::int64_t before = remote.positionMs();
    m_drive->advance(1500); // no poll in between
    QCOMPARE(remote.positionMs(), before + 1500);
}

void TestCdRemote::loopStatusPressesThePlayModeButtons()
{
    makePlayingForm();
    CdRemote remote(*m_form);
    remote.setLoop(RemoteState::Loop::Track);
    QCOMPARE(m_form->model().PlayMode, pmTrackRepeat);
    QVERIFY(m_form->TrackRepeat->Down() && !m_form->CDOnce->Down());
    QCOMPARE(remote.state().loop, RemoteState::Loop::Track);
    remote.setLoop(RemoteState::Loop::Playlist);
    QCOMPARE(m_form->model().PlayMode, pmCDRepeat);
    QVERIFY(m_form->CDRepeat->Down() && !m_form->TrackRepeat->Down());
    remote.setLoop(RemoteState::Loop::None);
    QCOMPARE(m_form->model().PlayMode, pmCDOnce);
    QVERIFY(m_form->CDOnce->Down() && !m_form->CDRepeat->Down());

    m_form->TrackOnce->Click(); // the other once mode reads as no loop too
    QCOMPARE(remote.state().loop, RemoteState::Loop::None);
    QVERIFY(m_drive->log().isEmpty()); // play modes send nothing to the drive
}

void TestCdRemote::volumeOnlyForSoundTheProgramMakes()
{
    makePlayingForm(true); // a drive with its own audio output
    CdRemote remote(*m_form);
    QVERIFY(!remote.state().volumeSettable);
    QCOMPARE(remote.state().volume, 1.0);
    makePlayingForm(false);
    CdRemote own(*m_form);
    QVERIFY(own.state().volumeSettable);
}

void TestCdRemote::quitStopsTheDiscWithoutAQuestion()
{
    makePlayingForm();
    m_form->show(); // which plays, as a first show with a disc does
    m_drive->clearLog();
    CdRemote remote(*m_form);
    remote.quit();
    QCOMPARE(m_asked, 0);
    QCOMPARE(m_drive->log(), QStringList{"stop"});
    QVERIFY(!m_form->isVisible());
    QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("config/mimeapps.list"))));
}

void TestCdRemote::quitEndsBackgroundPlay()
{
    makePlayingForm(false); // the program makes the sound, so it plays on without its window
    m_form->show();
    m_form->close(); // answered Yes
    QCOMPARE(m_asked, 1);
    QVERIFY(m_form->playingInBackground());
    m_drive->clearLog();
    CdRemote remote(*m_form);
    remote.quit();
    QCOMPARE(m_asked, 1);
    QVERIFY(!m_form->playingInBackground());
    QCOMPARE(m_drive->log(), QStringList{"stop"});
    QApplication::setQuitOnLastWindowClosed(true);
}

void TestCdRemote::raiseRestoresTheWindow()
{
    makePlayingForm();
    m_form->showMinimized();
    CdRemote remote(*m_form);
    remote.raise();
    QVERIFY(m_form->isVisible());
    QVERIFY(!(m_form->windowState() & Qt::WindowMinimized));
}

void TestCdRemote::desktopHearsAfterEachPollAndScan()
{
    makePlayingForm();
    m_form->show();
    CdRemote remote(*m_form);
    QSignalSpy polled(&remote, &CdRemote::polled);
    QSignalSpy jumped(&remote, &CdRemote::jumped);
    QVERIFY(polled.wait(3 * PollIntervalFor(psStopped))); // the window's own poll timer
    QTest::mousePress(m_form->MMForward, Qt::LeftButton);
    m_form->MoveTimerTimer();
    QCOMPARE(jumped.count(), 0);
    QTest::mouseRelease(m_form->MMForward, Qt::LeftButton);
    QCOMPARE(jumped.count(), 1);
}

QTEST_MAIN(TestCdRemote)
#include "tst_cdremote.moc"
