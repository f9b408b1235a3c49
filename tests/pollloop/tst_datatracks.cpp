// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PollRig.h"

#include <QTest>

// The poll loop's rules on discs with data tracks (mixed mode, a data track last, an Enhanced
// CD's data session), over a simulated drive: ticks are calls, time is the drive's clock.
namespace {

struct Rig : PollRig
{
    Rig() : PollRig({10, 10, 10}) {}
};

// Opens the device, loads the disc and lets it play: the player ends in psPlaying.
void loadAndPlay(Rig& rig)
{
    rig.loop->TickerTimer(); // first poll: open, load, stopped layout sends Play
    rig.drive->advance(1000);
    rig.loop->TickerTimer(); // stopped -> playing
    QCOMPARE(rig.model.PlayerState, psPlaying);
    rig.forget();
}

} // namespace

class TestDataTracks : public QObject
{
    Q_OBJECT
private slots:
    void discsWithDataPlayTheirAudio_data();
    void discsWithDataPlayTheirAudio();
    void theMusicEndsBeforeADataTrack();
};

void TestDataTracks::discsWithDataPlayTheirAudio_data()
{
    QTest::addColumn<int>("dataTrack");
    QTest::addColumn<bool>("secondSession");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("totalLength");
    QTest::addColumn<int>("trackLength"); // of the last audio track
    QTest::addColumn<QString>("discId");
    // Three tracks of ten seconds from frame 150: 150, 900, 1650, lead-out 2400.
    QTest::newRow("data track first (mixed mode)")
        << 1 << false << 2 << 30000 << 10000 << "001000100010";
    QTest::newRow("data track last") << 3 << false << 1 << 20000 << 10000 << "001000100010";
    // An Enhanced CD: the audio session ends at 1650, the data track starts at
    // 1650 + 11400 = 13050 and lasts 750 frames. The table lists track 2 up to the data track:
    // (13050 - 900) / 75 = 162 s, "02:42"; the player plays and shows its 10 s.
    QTest::newRow("Enhanced CD") << 3 << true << 1 << 20000 << 10000 << "001002420010";
}

// A disc with data tracks loads with all its tracks, as the table lists them, and plays its
// audio: from the first audio track, with the disc's length that of its music.
void TestDataTracks::discsWithDataPlayTheirAudio()
{
    QFETCH(int, dataTrack);
    QFETCH(bool, secondSession);
    QFETCH(int, current);
    Rig rig;
    DiscToc toc = SimulatedDrive::audioDisc({10, 10, 10});
    toc.tracks[std::size_t(dataTrack - 1)].audio = false;
    if (secondSession) {
        toc.sessionEndFrame = toc.tracks[2].startFrame;
        toc.tracks[2].startFrame += 11400;
        toc.leadOutFrame += 11400;
    }
    rig.drive->insertDisc(toc);
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psStopped);
    QCOMPARE(rig.model.Disc.TrackCount, 3);
    QCOMPARE(rig.model.CurrentTrack, current);
    QCOMPARE(rig.view.selected, current);
    QTEST(rig.model.Disc.TotalLength, "totalLength");
    QTEST(rig.model.Disc.track(2).Length, "trackLength");
    QTEST(rig.model.DiscId, "discId");
    // Both the load and the first poll lay out the stopped state, and each layout sends Play.
    QCOMPARE(rig.drive->log(), QStringList({"open", "play", "play"}));
    QCOMPARE(rig.drive->state(), DeviceMode::Playing);
    QCOMPARE(rig.drive->position(), rig.trackStart(current));
    QCOMPARE(rig.model.DataTracks.count(), std::size_t(1));
    QVERIFY(rig.model.DataTracks[std::size_t(dataTrack)]);
}

// In CD-once mode the last audio track before a data track is the disc's last: the end comes
// 300 ms early, the device plays out to the data track and stops there, and the player rests
// stopped. In CD-repeat mode the disc starts again with its first audio track.
void TestDataTracks::theMusicEndsBeforeADataTrack()
{
    for (const TPlayMode mode : {pmCDOnce, pmCDRepeat}) {
        Rig rig;
        DiscToc toc = SimulatedDrive::audioDisc({10, 10, 10, 10});
        toc.tracks[0].audio = toc.tracks[3].audio = false;
        rig.drive->insertDisc(toc);
        loadAndPlay(rig);
        rig.model.PlayMode = mode;
        rig.drive->standAt(rig.trackStart(3) + 1000);
        rig.loop->TickerTimer(); // the mark of track 3
        QCOMPARE(rig.model.TrackEndMark, rig.trackEnd(3) - 300);
        rig.drive->standAt(rig.model.TrackEndMark);
        rig.forget();
        rig.loop->TickerTimer();
        if (mode == pmCDRepeat) {
            QCOMPARE(rig.drive->log(),
                     QStringList({"pause", "seek 12000", "resume", "play", "play"}));
            QCOMPARE(rig.view.selected, 2);
            continue;
        }
        QCOMPARE(rig.drive->log(), QStringList({"stop", "play"}));
        for (int poll = 0; poll < 3; ++poll) {
            rig.drive->advance(1000);
            rig.loop->TickerTimer();
        }
        QCOMPARE(rig.model.PlayerState, psStopped);
        QCOMPARE(rig.drive->position(), rig.trackEnd(3));
        QCOMPARE(rig.drive->log(), QStringList({"stop", "play"}));
        QCOMPARE(rig.view.selected, 3);
    }
}

QTEST_GUILESS_MAIN(TestDataTracks)
#include "tst_datatracks.moc"
