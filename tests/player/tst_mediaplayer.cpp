// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "tests/support/SimulatedDrive.h"

#include <QTest>
#include <functional>
#include <map>

namespace {

using Operation = std::function<void(TMediaPlayer&)>;

// Tracks of 61, 125 and 30 s: track 2 starts at 63000 ms, the lead-out is at 218000 ms.
DiscToc threeTracks()
{
    // Track 1 starts at 2000 ms, so the later boundaries are 2000 + 61000 = 63000, then 188000,
    // then 218000 for the lead-out.
    return SimulatedDrive::audioDisc({61, 125, 30});
}

// A player over a simulated drive; `drive` stays valid as long as `player`.
struct Rig
{
    // Passing false leaves the device closed, for tests that need to prepare the drive before Open
    // or want to see the "open" entry in the log.
    explicit Rig(bool open = true)
    {
        auto owned = std::make_unique<SimulatedDrive>();
        // The raw pointer has to be taken before the move below, which leaves `owned` null.
        drive = owned.get();
        drive->insertDisc(threeTracks());
        player = std::make_unique<TMediaPlayer>(std::move(owned));
        if (open) {
            player->Open();
            // Drops the "open" entry, so a test's log starts with the commands it causes itself.
            drive->clearLog();
        }
    }
    SimulatedDrive* drive = nullptr;
    std::unique_ptr<TMediaPlayer> player;
};

// Packs the track into the lowest byte, then minutes, seconds and frames upwards: tmsf(2, 1, 10,
// 30) is 0x1E0A0102. Frames stay below 75, so the top byte never reaches the sign bit.
int tmsf(int track, int minutes, int seconds, int frames)
{
    return track | minutes << 8 | seconds << 16 | frames << 24;
}

// Lengths have no track, so minutes take the lowest byte here and each field sits one byte lower
// than in tmsf: 3:36 is 3 | 36 << 8 = 9219.
int msf(int minutes, int seconds, int frames)
{
    return minutes | seconds << 8 | frames << 16;
}

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
    // each row, so the two names have to stay in step.
    void operationsWithoutDevice_data();
    void operationsWithoutDevice();
    void statusReadsWithoutDeviceGiveZero();
    void openClosesFirstAndStartsInTmsf();
    void openFailure_data();
    void openFailure();
    void loadedOpensOnlyWithAutoOpen();
    void pauseToggles_data();
    void pauseToggles();
    void resumeFallsBackToPlay_data();
    void resumeFallsBackToPlay();
    void playRewindsAtTheEnd_data();
    void playRewindsAtTheEnd();
    void ejectOnlyWhenTheDriveCan_data();
    void ejectOnlyWhenTheDriveCan();
    void closeDoorNeverRaises_data();
    void closeDoorNeverRaises();
    void reads_data();
    void reads();
    void setPosition_data();
    void setPosition();
    void timeFormatAcceptsMillisecondsAndTmsfOnly();
    void refusalsAreRecordedNotRaised();
    void hasAudioTrack_data();
    void hasAudioTrack();
};

void TestMediaPlayer::operationsWithoutDevice_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("raises");

    // These names are looked up as keys of the map in operationsWithoutDevice. A name missing
    // there makes at() throw std::out_of_range, which the handler for EMCIDeviceError does not
    // catch.
    for (const char* name : {"Play", "Stop", "Pause", "Resume", "Eject", "Position :=", "Tracks",
                             "Length", "TrackLength", "ListedTrackLength"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // These operations have to return quietly without a device.
    for (const char* name : {"Mode", "Position", "TrackPosition", "TimeFormat :=", "Close",
                             "CloseDoor", "HasAudioTrack", "TrackIsAudio", "PlayBurst"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestMediaPlayer::operationsWithoutDevice()
{
    QFETCH(QString, operation);
    QFETCH(bool, raises);
    // Static, so the table is built once and shared by the rows.
    static const std::map<QString, Operation> operations = {
        {"Play", [](TMediaPlayer& p) { p.Play(); }},
        {"Stop", [](TMediaPlayer& p) { p.Stop(); }},
        {"Pause", [](TMediaPlayer& p) { p.Pause(); }},
        {"Resume", [](TMediaPlayer& p) { p.Resume(); }},
        {"Eject", [](TMediaPlayer& p) { p.Eject(); }},
        {"Position :=", [](TMediaPlayer& p) { p.setPosition(5000); }},
        {"Tracks", [](TMediaPlayer& p) { p.Tracks(); }},
        {"Length", [](TMediaPlayer& p) { p.Length(); }},
        {"TrackLength", [](TMediaPlayer& p) { p.TrackLength(1); }},
        {"Mode", [](TMediaPlayer& p) { p.Mode(); }},
        {"Position", [](TMediaPlayer& p) { p.Position(); }},
        {"TrackPosition", [](TMediaPlayer& p) { p.TrackPosition(1); }},
        {"TimeFormat :=", [](TMediaPlayer& p) { p.setTimeFormat(MCI_FORMAT_MILLISECONDS); }},
        {"Close", [](TMediaPlayer& p) { p.Close(); }},
        {"CloseDoor", [](TMediaPlayer& p) { p.CloseDoor(); }},
        {"HasAudioTrack", [](TMediaPlayer& p) { p.HasAudioTrack(); }},
        {"TrackIsAudio", [](TMediaPlayer& p) { p.TrackIsAudio(1); }},
        {"ListedTrackLength", [](TMediaPlayer& p) { p.ListedTrackLength(1); }},
        {"PlayBurst", [](TMediaPlayer& p) { p.PlayBurst(200); }},
    };

    // With the device closed, `message` stays empty unless the operation raises, which lets one
    // comparison cover both kinds of row.
    Rig rig(false);
    QString message;
    try {
        operations.at(operation)(*rig.player);
    } catch (const EMCIDeviceError& error) {
        message = error.message();
    }
    QCOMPARE(message, raises ? QStringLiteral("No MCI device open") : QString());
    // Whether it raises or not, the operation must not get as far as the drive.
    QCOMPARE(rig.drive->log(), QStringList());
}

void TestMediaPlayer::statusReadsWithoutDeviceGiveZero()
{
    Rig rig(false);
    QCOMPARE(rig.player->Mode(), std::uint8_t(DeviceMode::NotReady));
    QCOMPARE(rig.player->Position(), 0);
    QCOMPARE(rig.player->TrackPosition(2), 0);
    // The reads above return zero without raising, but the reason is still recorded in Error.
    QCOMPARE(rig.player->Error(), int(MediaPlayerNoDevice));
}

void TestMediaPlayer::openClosesFirstAndStartsInTmsf()
{
    Rig rig(false);
    rig.player->Open();
    QVERIFY(rig.player->DeviceID() != 0);
    QCOMPARE(rig.player->TimeFormat(), int(MCI_FORMAT_TMSF));
    QVERIFY(rig.player->CanEject());

    // Moves away from the initial format, so the check after the second Open proves a reset and
    // not just an untouched value.
    rig.player->setTimeFormat(MCI_FORMAT_MILLISECONDS);
    // Changed while the device is open: CanEject must follow at the next Open and not keep the
    // answer from the first.
    rig.drive->setCanEject(false);
    rig.player->Open();
    // The first Open finds nothing to close and sends "open" alone; the second sends "close"
    // before its own "open".
    QCOMPARE(rig.drive->log(), QStringList({"open", "close", "open"}));
    QCOMPARE(rig.player->TimeFormat(), int(MCI_FORMAT_TMSF));
    QVERIFY(!rig.player->CanEject());
}

void TestMediaPlayer::openFailure_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("message");
    QTest::newRow("driver explains") << "The drive is busy"
                                     << "The drive is busy";
    // Without a text from the driver, the exception still needs a readable message.
    QTest::newRow("driver has no text") << QString() << "Unknown error code";
}

void TestMediaPlayer::openFailure()
{
    QFETCH(QString, driverText);
    QFETCH(QString, message);
    Rig rig(false);
    rig.drive->refuse("open", 42, driverText);
    try {
        rig.player->Open();
        // Leaves the test here, so an Open that wrongly succeeds cannot slip past the checks in
        // the handler.
        QFAIL("Open succeeded");
    } catch (const EMCIDeviceError& error) {
        QCOMPARE(error.message(), message);
    }
    // A failed Open leaves no device ID behind, but the driver's code stays readable in Error
    // after the exception.
    QCOMPARE(rig.player->DeviceID(), std::uint16_t(0));
    QCOMPARE(rig.player->Error(), 42);
}

void TestMediaPlayer::loadedOpensOnlyWithAutoOpen()
{
    Rig manual(false);
    manual.player->AutoOpen = false;
    manual.player->Loaded();
    QCOMPARE(manual.drive->log(), QStringList());

    Rig automatic(false);
    // AutoOpen is not touched here, so this also pins its default to on.
    automatic.player->Loaded();
    QCOMPARE(automatic.drive->log(), QStringList({"open"}));

    Rig failing(false);
    failing.drive->refuse("open", 7, "No drive");
    // Loaded passes the exception from Open on to its caller instead of swallowing it.
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, failing.player->Loaded());
}

void TestMediaPlayer::pauseToggles_data()
{
    QTest::addColumn<bool>("disc");
    QTest::addColumn<DeviceMode>("state");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<DeviceMode>("after");
    QTest::newRow("playing pauses")
        << true << DeviceMode::Playing << QStringList{"pause"} << DeviceMode::Paused;
    QTest::newRow("paused plays on")
        << true << DeviceMode::Paused << QStringList{"resume"} << DeviceMode::Playing;
    QTest::newRow("stopped is left alone")
        << true << DeviceMode::Stopped << QStringList() << DeviceMode::Stopped;
    // The disc is taken out, and Pause must send nothing and leave the state as it was.
    QTest::newRow("not ready is left alone")
        << false << DeviceMode::Stopped << QStringList() << DeviceMode::Stopped;
}

void TestMediaPlayer::pauseToggles()
{
    QFETCH(bool, disc);
    QFETCH(DeviceMode, state);
    QFETCH(QStringList, sent);
    QFETCH(DeviceMode, after);
    Rig rig;
    if (!disc)
        rig.drive->removeDisc();
    // Set after the disc is removed, so the row's state is the one Pause meets. Neither call adds
    // to the log, as the rows expecting an empty list require.
    rig.drive->setState(state);
    rig.player->Pause();
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.drive->state(), after);
}

void TestMediaPlayer::resumeFallsBackToPlay_data()
{
    QTest::addColumn<DeviceMode>("state");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("paused resumes") << DeviceMode::Paused << false << QStringList{"resume"};
    // The refusal does not reach the caller: "play" follows the failed "resume".
    QTest::newRow("refused resume plays")
        << DeviceMode::Paused << true << QStringList{"resume", "play"};
    // "resume" is tried first even when nothing is paused, and "play" follows because the drive
    // does not take it.
    QTest::newRow("stopped drive plays")
        << DeviceMode::Stopped << false << QStringList{"resume", "play"};
}

void TestMediaPlayer::resumeFallsBackToPlay()
{
    QFETCH(DeviceMode, state);
    QFETCH(bool, refused);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.drive->setState(state);
    if (refused)
        rig.drive->refuse("resume", 99, "Cannot resume");
    rig.player->Resume();
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.drive->state(), DeviceMode::Playing);
}

void TestMediaPlayer::playRewindsAtTheEnd_data()
{
    QTest::addColumn<bool>("autoRewind");
    QTest::addColumn<int>("timeFormat");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("playing");
    // A row's values must match the column types exactly, so the constant is held as an int.
    const int ms = MCI_FORMAT_MILLISECONDS;
    // Positions count from MSF 00:00:00: track 1 starts at 2000 ms, and the disc's length of
    // 216000 ms ends at the lead-out, 218000.
    QTest::newRow("at the end of the disc")
        << true << ms << 218000 << QStringList{"seek 2000", "play"} << true;
    // The end is recognised whatever the format, and the seek still goes to the drive in
    // milliseconds.
    QTest::newRow("at the end, in TMSF")
        << true << int(MCI_FORMAT_TMSF) << 218000 << QStringList{"seek 2000", "play"} << true;
    // Comparing the position with the length alone would rewind here, although 218000 - 216000 =
    // 2000 ms are left to play.
    QTest::newRow("at the length's value, 2 s before the end")
        << true << ms << 216000 << QStringList{"play"} << true;
    QTest::newRow("elsewhere") << true << ms << 100000 << QStringList{"play"} << true;
    // "play" is still sent, but the drive stands at the lead-out and does not start.
    QTest::newRow("at the end without AutoRewind")
        << false << ms << 218000 << QStringList{"play"} << false;
}

void TestMediaPlayer::playRewindsAtTheEnd()
{
    QFETCH(bool, autoRewind);
    QFETCH(int, timeFormat);
    QFETCH(int, position);
    QFETCH(QStringList, sent);
    QFETCH(bool, playing);
    Rig rig;
    rig.player->AutoRewind = autoRewind;
    rig.player->setTimeFormat(timeFormat);
    // Takes milliseconds even when the player is set to TMSF.
    rig.drive->standAt(position);
    rig.player->Play();
    QCOMPARE(rig.drive->log(), sent);
    // Compared as a bool, because the rows say only whether the disc plays and not which other
    // state the drive is in.
    QCOMPARE(rig.drive->state() == DeviceMode::Playing, playing);
}

void TestMediaPlayer::ejectOnlyWhenTheDriveCan_data()
{
    QTest::addColumn<bool>("canEject");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("can eject") << true << QStringList{"openDoor"};
    QTest::newRow("cannot eject") << false << QStringList();
}

void TestMediaPlayer::ejectOnlyWhenTheDriveCan()
{
    QFETCH(bool, canEject);
    QFETCH(QStringList, sent);
    // Starts closed so that the drive's ability to eject is settled before Open.
    Rig rig(false);
    rig.drive->setCanEject(canEject);
    rig.player->Open();
    rig.drive->clearLog();
    // When the drive cannot eject, Eject returns without a command or an exception, and the door
    // stays shut.
    rig.player->Eject();
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.drive->doorOpen(), canEject);
}

void TestMediaPlayer::closeDoorNeverRaises_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("open") << true << false << QStringList{"closeDoor"};
    QTest::newRow("refused") << true << true << QStringList{"closeDoor"};
    QTest::newRow("no device") << false << false << QStringList();
}

void TestMediaPlayer::closeDoorNeverRaises()
{
    QFETCH(bool, open);
    QFETCH(bool, refused);
    QFETCH(QStringList, sent);
    Rig rig(open);
    // Opens the door on the drive itself, past the player, so it works without a device and leaves
    // no log entry.
    rig.drive->setDoorOpen(true);
    if (refused)
        rig.drive->refuse("closeDoor", 5, "Jammed");
    // There is no try block here: an exception that got out would fail the test.
    rig.player->CloseDoor();
    QCOMPARE(rig.drive->log(), sent);
    // The door stays open if the command was never sent, as without a device, or if the drive
    // refused it.
    QCOMPARE(rig.drive->doorOpen(), !open || refused);
}

void TestMediaPlayer::reads_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("track2Position");
    QTest::addColumn<int>("track2Length");
    QTest::addColumn<int>("position");
    // The drive stands 70.4 s into track 2: 133400 ms, frame 10005.
    QTest::newRow("milliseconds") << int(MCI_FORMAT_MILLISECONDS) << 3 << 216000 << 63000 << 125000
                                  << 133400;
    // Lengths come back as MSF and positions as TMSF, with the time counted from the start of the
    // track. 216 s is 3:36 and 125 s is 2:05; 70.4 s into track 2 is 1:10 plus 0.4 * 75 = 30
    // frames.
    QTest::newRow("TMSF") << int(MCI_FORMAT_TMSF) << 3 << msf(3, 36, 0) << tmsf(2, 0, 0, 0)
                          << msf(2, 5, 0) << tmsf(2, 1, 10, 30);
}

void TestMediaPlayer::reads()
{
    QFETCH(int, format);
    Rig rig;
    rig.player->setTimeFormat(format);
    rig.drive->standAt(133400);
    // QTEST compares the result with the named column of the current row, so these strings must
    // match those in reads_data.
    QTEST(rig.player->Tracks(), "tracks");
    QTEST(rig.player->Length(), "length");
    QTEST(rig.player->TrackPosition(2), "track2Position");
    QTEST(rig.player->TrackLength(2), "track2Length");
    QTEST(rig.player->Position(), "position");
    // Reading must not show up as a command to the drive.
    QCOMPARE(rig.drive->log(), QStringList());
}

void TestMediaPlayer::setPosition_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("milliseconds") << int(MCI_FORMAT_MILLISECONDS) << 70000
                                  << QStringList{"seek 70000"};
    // Five seconds into track 2 is 63000 + 5000 = 68000 ms; the drive is sent the absolute
    // position.
    QTest::newRow("TMSF") << int(MCI_FORMAT_TMSF) << tmsf(2, 0, 5, 0) << QStringList{"seek 68000"};
    // The disc has three tracks, so track 9 has no start to count from, and no seek is sent.
    QTest::newRow("TMSF, no such track")
        << int(MCI_FORMAT_TMSF) << tmsf(9, 0, 5, 0) << QStringList();
}

void TestMediaPlayer::setPosition()
{
    QFETCH(int, format);
    QFETCH(int, value);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.player->setTimeFormat(format);
    rig.player->setPosition(value);
    QCOMPARE(rig.drive->log(), sent);
}

void TestMediaPlayer::timeFormatAcceptsMillisecondsAndTmsfOnly()
{
    Rig rig;
    // Open starts in TMSF, so choosing milliseconds first shows that a refused value keeps the
    // current format and does not fall back to the initial one.
    rig.player->setTimeFormat(MCI_FORMAT_MILLISECONDS);
    QCOMPARE(rig.player->TimeFormat(), int(MCI_FORMAT_MILLISECONDS));
    rig.player->setTimeFormat(3);
    QCOMPARE(rig.player->TimeFormat(), int(MCI_FORMAT_MILLISECONDS));
    QCOMPARE(rig.player->Error(), int(MediaPlayerBadTimeFormat));
}

void TestMediaPlayer::refusalsAreRecordedNotRaised()
{
    Rig rig;
    rig.drive->refuse("stop", 31, "Busy");
    rig.drive->setState(DeviceMode::Playing);
    // Unlike Open, a refused Stop returns normally; the caller learns of it from Error, and the
    // drive plays on.
    rig.player->Stop();
    QCOMPARE(rig.player->Error(), 31);
    QCOMPARE(rig.drive->state(), DeviceMode::Playing);
    rig.drive->acceptAll();
    rig.player->Stop();
    // The next command that succeeds clears the recorded code, so Error describes the latest
    // command and not an earlier failure.
    QCOMPARE(rig.player->Error(), 0);
}

void TestMediaPlayer::hasAudioTrack_data()
{
    QTest::addColumn<bool>("disc");
    QTest::addColumn<QList<bool>>("data"); // per track
    QTest::addColumn<bool>("expected");
    QTest::newRow("audio disc") << true << QList<bool>{false, false, false} << true;
    // One audio track is enough, and it need not be the first.
    QTest::newRow("data first") << true << QList<bool>{true, false, false} << true;
    QTest::newRow("data only") << true << QList<bool>{true, true, true} << false;
    // The list describes audio tracks, so the false result can come only from the missing disc.
    QTest::newRow("no disc") << false << QList<bool>{false, false, false} << false;
}

// Windows shows "Track01.cda" for a disc with audio; the player plays any disc that has some,
// and tells each track's kind.
void TestMediaPlayer::hasAudioTrack()
{
    QFETCH(bool, disc);
    QFETCH(QList<bool>, data);
    QFETCH(bool, expected);
    Rig rig;
    DiscToc toc = threeTracks();
    for (std::size_t i = 0; i < toc.tracks.size(); ++i)
        toc.tracks[i].audio = !data[qsizetype(i)];
    // Replaces the audio disc that was in the drive at Open, so the answers must come from the
    // disc now inserted and not from the earlier one.
    rig.drive->insertDisc(toc);
    if (!disc)
        rig.drive->removeDisc();
    QCOMPARE(rig.player->HasAudioTrack(), expected);
    // Tracks are numbered from 1 and the list from 0. Without a disc, each of them must read as
    // not audio.
    for (int track = 1; track <= 3; ++track)
        QCOMPARE(rig.player->TrackIsAudio(track), disc && !data[track - 1]);
    // A track number past the last one gives false and does not raise.
    QVERIFY(!rig.player->TrackIsAudio(4));
}

// Runs on QCoreApplication, so the tests need no display. The .moc include below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
