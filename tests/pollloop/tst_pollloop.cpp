// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PollRig.h"

#include <QTest>

// The poll loop over a simulated drive: ticks are calls, time is the drive's clock.
namespace {

// The default disc gives the positions used throughout: tracks start at 2000, 12000 and 22000 ms,
// and the lead-out is at 32000.
struct Rig : PollRig
{
    explicit Rig(const QList<int>& trackSeconds = {10, 10, 10}) : PollRig(trackSeconds) {}

    // Opens the device, loads the disc and lets it play: the player ends in psPlaying.
    void loadAndPlay()
    {
        loop->TickerTimer(); // first poll: open, load, stopped layout sends Play
        // The play sent by the first poll started the device at 2000, so a test begins with it at
        // 3000.
        drive->advance(1000);
        loop->TickerTimer(); // stopped -> playing
        QCOMPARE(model.PlayerState, psPlaying);
        // Empties the recorded view calls and drive commands, so that a test sees only what its
        // own ticks cause.
        forget();
    }
};

} // namespace

// Each test builds its own Rig, and a test with a data function builds a new one for every row, so
// no state passes from one case to the next.
class TestPollLoop : public QObject
{
    Q_OBJECT
private slots:
    void stateStep_data();
    void stateStep();
    void firstPollLoadsStoppedDisc();
    void firstPollRetriesWhileOpenFails();
    void playArgumentWithPausedDisc();
    void trackEnd_data();
    void trackEnd();
    void trackOncePlaysOnThroughStoppedLayout();
    void endOfDiscStaysTheEnd_data();
    void endOfDiscStaysTheEnd();
    void firstPlayingPollComputesMark();
    void trackEndPosition_data();
    void trackEndPosition();
    void nextTrackFor_data();
    void nextTrackFor();
    void seekToTrackOutsideDiscDoesNothing();
    void pollRateByState();
    void hiddenPollSeesEveryChangeAtItsTick_data();
    void hiddenPollSeesEveryChangeAtItsTick();
    void commandsAndShowingAgainPollAtOnce();
    void hidingRightAfterACommandPlansFromTheNewPosition_data();
    void hidingRightAfterACommandPlansFromTheNewPosition();
    void dataDiscIsRefused();
    void loadKeepsFirst99Tracks();
    void smallerSecondDiscLeavesHigherEntries();
};

// What the device is found doing at the tick under test; stateStep turns each value into a call on
// the simulated drive.
enum class Device
{
    Stopped,
    Playing,
    Paused,
    DoorOpen,
    Mode9,
};

// Each row is one tick: the state the player holds, what the device does, the state that must
// follow, the view calls apart from "current", and the commands sent to the drive.
void TestPollLoop::stateStep_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("sent");
    using L = QStringList;
    QTest::newRow("stopped stays")
        << int(psStopped) << Device::Stopped << int(psStopped) << L{} << L{};
    QTest::newRow("stopped finds playing")
        << int(psStopped) << Device::Playing << int(psPlaying) << L{"layout playing"} << L{};
    // Finding a pause changes the state without a layout call, from stopped here and from playing
    // below.
    QTest::newRow("stopped finds paused, keeps its layout")
        << int(psStopped) << Device::Paused << int(psPaused) << L{} << L{};
    QTest::newRow("stopped, door opened")
        << int(psStopped) << Device::DoorOpen << int(psNoDisc) << L{"clear"} << L{};
    // Like the mode table of QueryPlayerState: a stopped device does not end a pause, so nothing
    // is laid out and no play is sent.
    QTest::newRow("paused keeps pause on a stopped device")
        << int(psPaused) << Device::Stopped << int(psPaused) << L{} << L{};
    QTest::newRow("paused finds playing")
        << int(psPaused) << Device::Playing << int(psPlaying) << L{"layout playing"} << L{};
    QTest::newRow("paused, door opened")
        << int(psPaused) << Device::DoorOpen << int(psNoDisc) << L{"clear"} << L{};
    // Laying out the stopped state sends play, so a device stopped from outside is started again
    // by the very tick that notices it.
    QTest::newRow("playing, stopped from outside")
        << int(psPlaying) << Device::Stopped << int(psStopped) << L{"layout stopped"} << L{"play"};
    QTest::newRow("playing, door opened")
        << int(psPlaying) << Device::DoorOpen << int(psNoDisc) << L{"clear"} << L{};
    QTest::newRow("playing, paused from outside")
        << int(psPlaying) << Device::Paused << int(psPaused) << L{} << L{};
    QTest::newRow("no disc, door still open")
        << int(psNoDisc) << Device::DoorOpen << int(psNoDisc) << L{} << L{};
    // Leaving psNoDisc is what loads the disc: only this row and the next expect the load's calls
    // before the layout.
    QTest::newRow("no disc, disc found playing")
        << int(psNoDisc) << Device::Playing << int(psPlaying)
        << L{"disc 3 1", "time 30 3", "select 1", "enable", "layout playing"} << L{};
    // One layout and one play here, against two of each at the very first poll in
    // firstPollLoadsStoppedDisc.
    QTest::newRow("no disc, disc found stopped")
        << int(psNoDisc) << Device::Stopped << int(psStopped)
        << L{"disc 3 1", "time 30 3", "select 1", "enable", "layout stopped"} << L{"play"};
    QTest::newRow("undefined mode keeps the state")
        << int(psStopped) << Device::Mode9 << int(psStopped) << L{} << L{};
}

void TestPollLoop::stateStep()
{
    QFETCH(int, before);
    QFETCH(Device, device);
    QFETCH(int, after);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.loadAndPlay();
    // 3000 ms, well inside track 1, so that no row meets a track's end by accident.
    rig.drive->standAt(rig.trackStart(1) + 1000);
    switch (device) {
    case Device::Stopped:
        rig.drive->setState(DeviceMode::Stopped);
        break;
    case Device::Playing:
        rig.drive->setState(DeviceMode::Playing);
        break;
    case Device::Paused:
        rig.drive->setState(DeviceMode::Paused);
        break;
    case Device::DoorOpen:
        rig.drive->setDoorOpen(true);
        break;
    case Device::Mode9:
        rig.drive->forceMode(9);
        break;
    }
    // Set after the device, so that the tick finds the two in disagreement, whatever loadAndPlay
    // left behind.
    rig.model.PlayerState = TPlayerState(before);
    // With the mark at 12000 and the device at 3000, a device found stopped counts as stopped from
    // outside, not as the end of the track.
    if (before == psPlaying)
        rig.model.TrackEndMark = rig.trackEnd(1); // as the earlier polls left it
    rig.loop->TickerTimer();
    QCOMPARE(int(rig.model.PlayerState), after);
    // The "current" calls belong to the running time display, not to the change of state, so they
    // are left out of the comparison.
    QStringList shownWithoutTime = rig.view.calls;
    shownWithoutTime.removeAll(QStringLiteral("current"));
    QCOMPARE(shownWithoutTime, shown);
    // Forgetting the disc empties its identifier; the window only shows it.
    QCOMPARE(rig.model.DiscId.isEmpty(), shown.contains(QStringLiteral("clear")));
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.ticker.interval(), after == psPlaying ? 200 : 1000);
}

void TestPollLoop::firstPollLoadsStoppedDisc()
{
    Rig rig;
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psStopped);
    // Both the load and the first poll lay out the stopped state, and each layout sends Play.
    QCOMPARE(rig.drive->log(), QStringList({"open", "play", "play"}));
    QCOMPARE(rig.view.calls, QStringList({"disc 3 1", "time 30 3", "select 1", "enable",
                                          "layout stopped", "layout stopped"}));
    QCOMPARE(rig.model.Disc.TrackCount, 3);
    // Four digits of minutes and seconds for each track: three times 00:10.
    QCOMPARE(rig.model.DiscId, QStringLiteral("001000100010"));
    QCOMPARE(rig.model.CurrentTrack, 1);
    // No playing poll has come yet, so there is no mark.
    QCOMPARE(rig.model.TrackEndMark, 0);
    QCOMPARE(rig.player->TimeFormat(), int(MCI_FORMAT_MILLISECONDS));
}

void TestPollLoop::firstPollRetriesWhileOpenFails()
{
    Rig rig;
    // While open is refused, the tick leaves the player in psInitial and shows nothing; the first
    // tick after the refusal ends opens the device and loads the disc at once.
    rig.drive->refuse(QStringLiteral("open"), 99);
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psInitial);
    QCOMPARE(rig.view.calls, QStringList());
    rig.drive->acceptAll();
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psStopped);
}

void TestPollLoop::playArgumentWithPausedDisc()
{
    Rig rig;
    rig.drive->setState(DeviceMode::Paused);
    rig.loop->setPlayArgument(true);
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psPaused);
    // The first four calls are those of the load, the same as for a stopped disc.
    QCOMPARE(rig.view.calls.mid(4), QStringList({"layout paused", "layout paused"}));
    // Two layouts but a single play: the paused layout does not send one each time, as the stopped
    // layout does.
    QCOMPARE(rig.drive->log(), QStringList({"open", "play"}));
}

// A row names the play mode and the track that ends, then what the tick at that track's mark must
// send, select and leave as the new mark and state.
void TestPollLoop::trackEnd_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("ending");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("markTrack"); // the mark is that track's end; 0: after a stop
    QTest::addColumn<int>("state");
    using L = QStringList;
    // Where the next track simply follows on the disc, no command is sent, so the music runs on
    // without a gap; only the selection and the mark move on.
    QTest::newRow("CD once plays on untouched")
        << int(pmCDOnce) << 1 << L{} << 2 << 2 << int(psPlaying);
    QTest::newRow("CD repeat plays on untouched")
        << int(pmCDRepeat) << 2 << L{} << 3 << 3 << int(psPlaying);
    // A jump seeks to the start of the target track: 2000 for track 1 here, 12000 for track 2 in
    // the next row.
    QTest::newRow("CD repeat wraps to track 1")
        << int(pmCDRepeat) << 3 << L{"pause", "seek 2000", "resume", "play", "play"} << 1 << 1
        << int(psPlaying);
    QTest::newRow("track repeat jumps back")
        << int(pmTrackRepeat) << 2 << L{"pause", "seek 12000", "resume", "play", "play"} << 2 << 2
        << int(psPlaying);
    // The play after the stop comes from the stopped layout: the player's state is psStopped
    // although the device runs on.
    QTest::newRow("track once stops, the stopped layout plays on")
        << int(pmTrackOnce) << 1 << L{"stop", "play"} << 1 << 0 << int(psStopped);
    QTest::newRow("CD once stops at the last track")
        << int(pmCDOnce) << 3 << L{"stop", "play"} << 3 << 0 << int(psStopped);
}

void TestPollLoop::trackEnd()
{
    QFETCH(int, mode);
    QFETCH(int, ending);
    QFETCH(QStringList, sent);
    QFETCH(int, selected);
    QFETCH(int, markTrack);
    QFETCH(int, state);
    Rig rig;
    rig.loadAndPlay();
    rig.model.PlayMode = TPlayMode(mode);
    // Without a mark, the next playing poll takes the track from the device's position and
    // computes its end.
    rig.model.TrackEndMark = 0;
    rig.drive->standAt(rig.trackStart(ending) + 1000);
    rig.loop->TickerTimer(); // computes the mark of the track playing
    QCOMPARE(rig.view.selected, ending);
    QCOMPARE(rig.model.TrackEndMark, rig.loop->TrackEndPosition(ending));
    rig.forget();
    // Exactly on the mark counts as reached: 12000 for track 1, 22000 for track 2, 31700 for track
    // 3.
    rig.drive->standAt(rig.model.TrackEndMark);
    rig.loop->TickerTimer();
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.view.selected, selected);
    // After a stop the mark is what TrackEndPosition gives for track 0: 30000 + 3 = 30003.
    QCOMPARE(rig.model.TrackEndMark, markTrack
                                         ? rig.loop->TrackEndPosition(markTrack)
                                         : rig.model.Disc.TotalLength + rig.model.Disc.TrackCount);
    QCOMPARE(int(rig.model.PlayerState), state);
}

void TestPollLoop::trackOncePlaysOnThroughStoppedLayout()
{
    Rig rig;
    rig.loadAndPlay();
    rig.model.PlayMode = pmTrackOnce;
    rig.loop->TickerTimer(); // mark of track 1
    // The tick at 12000 sends stop and, through the stopped layout, play.
    rig.drive->standAt(rig.trackEnd(1));
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psStopped);
    QCOMPARE(rig.ticker.interval(), 1000);
    // The device has played on to 13000. The stop left the mark at 30003, so the coming polls find
    // no track end there.
    rig.drive->advance(1000);
    rig.forget();
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psPlaying);
    // The tick that finds the device playing only changes the layout; the time display follows
    // with the next one.
    QCOMPARE(rig.view.calls, QStringList({"layout playing"}));
    QCOMPARE(rig.ticker.interval(), 200);
    rig.forget();
    rig.drive->advance(200);
    rig.loop->TickerTimer();
    // The panel follows the device into track 2; list and caption stay on track 1.
    QCOMPARE(rig.model.CurrentTrack, 2);
    QCOMPARE(rig.view.calls, QStringList({"current"}));
    QCOMPARE(rig.view.selected, 1);
    QCOMPARE(rig.drive->log(), QStringList());
}

enum class AtTheEnd
{
    PlayingInTheLastTrack, // the poll comes in the last 300 ms, as it should
    StoppedAtTheLeadOut,   // the device ran out before a poll caught those 300 ms
};

// The tick that finds the end always sends stop. The play of the stopped layout follows only while
// there is still music before the lead-out.
void TestPollLoop::endOfDiscStaysTheEnd_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stoppedBefore"); // the mark is the one a stop leaves
    QTest::addColumn<AtTheEnd>("device");
    QTest::addColumn<QStringList>("sent"); // by the tick that finds the end
    using L = QStringList;
    QTest::newRow("CD once, the poll in the last 300 ms")
        << int(pmCDOnce) << false << AtTheEnd::PlayingInTheLastTrack << L{"stop", "play"};
    QTest::newRow("CD once, the device already stopped at the lead-out")
        << int(pmCDOnce) << false << AtTheEnd::StoppedAtTheLeadOut << L{"stop"};
    // The mark a stop leaves, 30003, lies below the lead-out at 32000, so a device that has run
    // out is past this mark too.
    QTest::newRow("CD once, played on after the stop and stopped at the lead-out")
        << int(pmCDOnce) << true << AtTheEnd::StoppedAtTheLeadOut << L{"stop"};
    QTest::newRow("track once, the device already stopped at the lead-out")
        << int(pmTrackOnce) << false << AtTheEnd::StoppedAtTheLeadOut << L{"stop"};
}

void TestPollLoop::endOfDiscStaysTheEnd()
{
    QFETCH(int, mode);
    QFETCH(bool, stoppedBefore);
    QFETCH(AtTheEnd, device);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.loadAndPlay();
    rig.model.PlayMode = TPlayMode(mode);
    rig.drive->standAt(rig.trackStart(3) + 1000);
    rig.loop->TickerTimer(); // the mark of the last track
    if (stoppedBefore)
        rig.model.TrackEndMark = rig.loop->TrackEndPosition(0);
    // 2000 + 30000 = 32000. The total length alone would fall short by the start of track 1.
    const int leadOut = rig.model.Disc.track(1).Start + rig.model.Disc.TotalLength;
    // Either the device still plays at 31700, or it runs the 9000 ms from 23000 to the lead-out
    // and stops there before the tick.
    if (device == AtTheEnd::PlayingInTheLastTrack)
        rig.drive->standAt(rig.loop->TrackEndPosition(3));
    else
        rig.drive->advance(leadOut - rig.drive->position()); // plays out and stops there
    // Drops what the poll that set the mark recorded, so the log holds only the commands sent at
    // the end.
    rig.forget();

    rig.loop->TickerTimer();
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.model.PlayerState, psStopped);
    // Whatever the device still plays, it ends at the lead-out, and the player rests there.
    for (int poll = 0; poll < 3; ++poll) {
        // A stopped player polls every 1000 ms. The first step already uses up the 300 ms that may
        // be left; the others show that nothing starts again.
        rig.drive->advance(1000);
        rig.loop->TickerTimer();
    }
    QCOMPARE(rig.model.PlayerState, psStopped);
    QCOMPARE(rig.drive->state(), DeviceMode::Stopped);
    QCOMPARE(rig.drive->position(), leadOut);
    // Still the commands of the first tick alone: resting at the end sends no further play.
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.view.selected, 3);
}

void TestPollLoop::firstPlayingPollComputesMark()
{
    Rig rig;
    rig.loadAndPlay();
    rig.model.TrackEndMark = 0;
    // 17000 ms, which is 5000 into track 2. The poll must take track, mark and elapsed time from
    // there, not from the track selected at the load.
    rig.drive->standAt(rig.trackStart(2) + 5000); // the device plays track 2, not track 1
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.CurrentTrack, 2);
    QCOMPARE(rig.model.TrackEndMark, rig.trackEnd(2));
    QCOMPARE(rig.view.selected, 2);
    QCOMPARE(rig.model.TrackElapsed, 5000);
}

void TestPollLoop::trackEndPosition_data()
{
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("end");
    // 2000 + 10000 = 12000, where track 2 starts.
    QTest::newRow("track 1 ends at its end") << 1 << 12000;
    // 32000 - 300 = 31700. The early mark lets a poll every 200 ms catch the end while the device
    // still plays.
    QTest::newRow("the last track ends 300 ms early") << 3 << 31700;
    // Track 0 stands for no next track, the case after a stop: 30000 + 3 = 30003.
    QTest::newRow("track 0: total length and track count") << 0 << 30003;
}

void TestPollLoop::trackEndPosition()
{
    QFETCH(int, track);
    QFETCH(int, end);
    Rig rig;
    // One tick loads the disc, and the track table is all the calculation needs.
    rig.loop->TickerTimer();
    QCOMPARE(rig.loop->TrackEndPosition(track), end);
}

// A next track of 0 means that nothing follows and the player stops. A negative track stands for a
// case with a data track, which nextTrackFor decodes.
void TestPollLoop::nextTrackFor_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("next");
    QTest::newRow("track once") << int(pmTrackOnce) << 1 << 0;
    QTest::newRow("track once, last") << int(pmTrackOnce) << 3 << 0;
    QTest::newRow("track repeat") << int(pmTrackRepeat) << 2 << 2;
    QTest::newRow("track repeat, last") << int(pmTrackRepeat) << 3 << 3;
    QTest::newRow("CD once") << int(pmCDOnce) << 2 << 3;
    QTest::newRow("CD once, last") << int(pmCDOnce) << 3 << 0;
    QTest::newRow("CD repeat") << int(pmCDRepeat) << 1 << 2;
    QTest::newRow("CD repeat, last") << int(pmCDRepeat) << 3 << 1;
    // Data tracks are passed over: track 2 here, or 1 or 3, as the case says.
    QTest::newRow("CD once over a data track") << int(pmCDOnce) << -1 << 3;
    // Track 2 ends and only the data track is left, so track 2 counts as the last.
    QTest::newRow("CD once before a data track at the end") << int(pmCDOnce) << -2 << 0;
    // The wrap from track 3 would land on track 1, which is data, so it goes on to track 2.
    QTest::newRow("CD repeat over a data track at the start") << int(pmCDRepeat) << -3 << 2;
}

// No tick and no disc: the track count, the play mode and the data flags set here are enough for
// the answer.
void TestPollLoop::nextTrackFor()
{
    QFETCH(int, mode);
    QFETCH(int, track);
    QFETCH(int, next);
    Rig rig;
    rig.model.Disc.TrackCount = 3;
    rig.model.PlayMode = TPlayMode(mode);
    // Negative: -1 ends track 1 with track 2 data, -2 ends track 2 with track 3 data, -3 ends
    // track 3 with track 1 data.
    if (track < 0) {
        // Entry -track - 1 is the data track: -1 gives data[0] = 2, and -3 gives data[2] = 1. The
        // sign is dropped afterwards.
        const int data[] = {2, 3, 1};
        rig.model.DataTracks[std::size_t(data[-track - 1])] = true;
        track = -track;
    }
    QCOMPARE(rig.loop->NextTrackFor(track), next);
}

void TestPollLoop::seekToTrackOutsideDiscDoesNothing()
{
    Rig rig;
    rig.loadAndPlay();
    // The disc has tracks 1 to 3, so 0 and 4 lie just outside at either end.
    rig.loop->SeekToTrack(0);
    rig.loop->SeekToTrack(4);
    QCOMPARE(rig.drive->log(), QStringList());
    // With the device stopped the seek goes out alone; while playing, a jump is wrapped in pause
    // and resume, as the trackEnd rows show.
    rig.drive->setState(DeviceMode::Stopped);
    rig.loop->SeekToTrack(3);
    QCOMPARE(rig.drive->log(), QStringList({"seek 22000"}));
}

// Only psPlaying gets the fast rate; the other four states share the slow one.
void TestPollLoop::pollRateByState()
{
    Rig rig;
    rig.loop->SetPollRate(psPlaying);
    QCOMPARE(rig.ticker.interval(), 200);
    for (TPlayerState state : {psPaused, psStopped, psNoDisc, psInitial}) {
        rig.loop->SetPollRate(state);
        QCOMPARE(rig.ticker.interval(), 1000);
    }
}

// Four rows pair each time display with a different play mode, so each display and each mode is
// covered once, not every combination.
void TestPollLoop::hiddenPollSeesEveryChangeAtItsTick_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("mode");
    QTest::newRow("track elapsed, CD once") << int(tdTrackElapsed) << int(pmCDOnce);
    QTest::newRow("track remaining, track repeat") << int(tdTrackRemaining) << int(pmTrackRepeat);
    QTest::newRow("disc elapsed, CD repeat") << int(tdDiscElapsed) << int(pmCDRepeat);
    QTest::newRow("disc remaining, track once") << int(tdDiscRemaining) << int(pmTrackOnce);
}

// A hidden window's poll shows each change, second, track or state, at the same moment as the
// poll every 200 ms; it only leaves out the polls that would find nothing new.
void TestPollLoop::hiddenPollSeesEveryChangeAtItsTick()
{
    QFETCH(int, display);
    QFETCH(int, mode);
    // A run keeps both what was shown when, which must be equal, and how many polls that took,
    // which must not be.
    struct Run
    {
        QList<QList<int>> changes; // {ms since the start, shown second, track, state}
        int polls = 0;
    };
    const auto play = [&](bool hidden) {
        // Uneven tracks put the changes of track at different distances: starts at 2000, 9000 and
        // 14000, lead-out at 23000.
        Rig rig({7, 5, 9});
        rig.model.TimeDisplay = TTimeDisplay(display);
        rig.model.PlayMode = TPlayMode(mode);
        rig.loadAndPlay();
        // Set only after loadAndPlay, so both runs start from the same position, and both poll at
        // once in the first round.
        rig.loop->setHidden(hidden);
        Run run;
        // The interval the tick has just chosen moves both this count and the drive's clock, so
        // the two stay in step without any waiting.
        for (int elapsed = 0; elapsed < 25000; elapsed += rig.ticker.interval()) {
            rig.loop->TickerTimer();
            ++run.polls;
            // Whole seconds, as the window shows them; milliseconds would differ at every poll.
            const QList<int> shown{rig.model.ShownTimeValue(rig.model.TimeDisplay) / 1000,
                                   rig.model.CurrentTrack, int(rig.model.PlayerState)};
            // Position 0 holds the time stamp, so mid(1) compares only second, track and state.
            // The stamp is kept with the change, which makes the comparison below check its moment
            // as well.
            if (run.changes.isEmpty() || run.changes.last().mid(1) != shown)
                run.changes << QList<int>{elapsed} + shown;
            rig.drive->advance(rig.ticker.interval());
        }
        return run;
    };
    const Run shown = play(false);
    const Run hidden = play(true);
    QCOMPARE(hidden.changes, shown.changes);
    // Guards the saving itself: a run that plays throughout takes 25000 / 200 = 125 polls shown,
    // so at most 41 are allowed hidden.
    QVERIFY2(
        hidden.polls * 3 < shown.polls,
        qPrintable(QStringLiteral("%1 polls hidden, %2 shown").arg(hidden.polls).arg(shown.polls)));
}

void TestPollLoop::commandsAndShowingAgainPollAtOnce()
{
    Rig rig;
    rig.loadAndPlay();
    rig.loop->TickerTimer(); // the first playing poll marks the track's end
    // Started only so that its interval and activity can be checked: the test never returns to an
    // event loop, so the ticks remain the calls made here.
    rig.ticker.start();
    rig.loop->setHidden(true);
    QVERIFY(rig.ticker.interval() > 200);
    // Qt's coarse timers may be off by 5 percent, which over a long hidden interval could miss the
    // planned moment.
    QCOMPARE(rig.ticker.timerType(), Qt::PreciseTimer);
    // A command while hidden, such as the desktop's "next", is followed as soon as shown.
    rig.loop->SeekToTrack(2);
    // The command throws away the long interval, which was planned for the old position. The next
    // tick plans a new one from track 2.
    QCOMPARE(rig.ticker.interval(), 200);
    rig.loop->TickerTimer();
    QVERIFY(rig.ticker.interval() > 200);
    rig.loop->setHidden(false);
    QVERIFY(rig.ticker.isActive());
    // A Qt timer with interval 0 fires as soon as the event loop gets to it, so the window catches
    // up without waiting out the hidden interval.
    QCOMPARE(rig.ticker.interval(), 0);
    rig.loop->TickerTimer();
    QCOMPARE(rig.ticker.interval(), 200);
    QCOMPARE(rig.ticker.timerType(), Qt::CoarseTimer);
}

// Both seeks land just before a change of second. 5900 passes 6000 after 100 ms and shows 6. 5950
// leaves 4050, and 200 ms later 3850, which shows 3.
void TestPollLoop::hidingRightAfterACommandPlansFromTheNewPosition_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("seekTo"); // ms into track 1
    QTest::addColumn<int>("shownAfter");
    QTest::newRow("elapsed, forward") << int(tdTrackElapsed) << 5900 << 6;
    QTest::newRow("remaining, forward") << int(tdTrackRemaining) << 5950 << 3;
}

// A command, then the window is minimised at once: the first quiet poll is planned from where
// the command left the device, so the new time shows at its first change, not up to a second
// late.
void TestPollLoop::hidingRightAfterACommandPlansFromTheNewPosition()
{
    QFETCH(int, display);
    QFETCH(int, seekTo);
    QFETCH(int, shownAfter);
    Rig rig;
    rig.model.TimeDisplay = TTimeDisplay(display);
    rig.loadAndPlay();
    // The device is at 3000, 1000 into the track. A plan made from here would wait for the next
    // full second.
    rig.loop->TickerTimer(); // marks the track's end; the time shows a whole second
    rig.ticker.start();
    rig.loop->SeekTo(rig.trackStart(1) + seekTo);
    // Hidden with no tick since the seek, so the plan cannot rely on what the last poll read.
    rig.loop->setHidden(true);
    // The changes are 100 and 50 ms away, and the first 200 ms tick is the one to show them.
    QCOMPARE(rig.ticker.interval(), 200);
    rig.drive->advance(rig.ticker.interval());
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psPlaying);
    QCOMPARE(rig.model.ShownTimeValue(rig.model.TimeDisplay) / 1000, shownAfter);
}

void TestPollLoop::dataDiscIsRefused()
{
    Rig rig;
    DiscToc toc = SimulatedDrive::audioDisc({10, 10});
    // Every track is data; a disc with at least one audio track would be loaded.
    toc.tracks[0].audio = toc.tracks[1].audio = false;
    rig.drive->insertDisc(toc);
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psNoDisc);
    // None of the load's calls: the disc is turned away before it reaches the window.
    QCOMPARE(rig.view.calls, QStringList({"layout no disc"}));
    rig.forget();
    rig.loop->TickerTimer(); // looked at again at every poll
    QCOMPARE(rig.model.PlayerState, psNoDisc);
    // The disc is still refused, but the layout is not repeated.
    QCOMPARE(rig.view.calls, QStringList());
}

// An audio CD has at most 99 tracks; of the 105 given here the last six are dropped, and the disc
// still loads.
void TestPollLoop::loadKeepsFirst99Tracks()
{
    Rig rig(QList<int>(105, 5));
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.Disc.TrackCount, 99);
    // 98 tracks of 5000 ms lie before track 99: 2000 + 490000 = 492000.
    QCOMPARE(rig.model.Disc.track(99).Start, 2000 + 98 * 5000);
}

void TestPollLoop::smallerSecondDiscLeavesHigherEntries()
{
    Rig rig({10, 10, 10});
    rig.loop->TickerTimer();
    // A copy, so it keeps the first disc's values for the comparison at the end.
    const TTrackEntry third = rig.model.Disc.track(3);
    // The tick with the door open takes the player to psNoDisc, and it is from there that the next
    // tick loads the new disc.
    rig.drive->setDoorOpen(true);
    rig.loop->TickerTimer(); // stopped -> no disc
    QCOMPARE(rig.model.PlayerState, psNoDisc);
    rig.drive->insertDisc(SimulatedDrive::audioDisc({20, 20}));
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.Disc.TrackCount, 2);
    // Two tracks of 00:20, with nothing left of the first disc's three.
    QCOMPARE(rig.model.DiscId, QStringLiteral("00200020"));
    // Loading two tracks does not clear the third entry, so entries above TrackCount may belong to
    // an earlier disc and mean nothing for this one.
    QCOMPARE(rig.model.Disc.track(3), third);
}

// Runs with a QCoreApplication and no GUI: the window is stood in for by the rig's view, which
// records its calls.
QTEST_GUILESS_MAIN(TestPollLoop)
#include "tst_pollloop.moc"
