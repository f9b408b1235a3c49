// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DigitalDriver.h"
#include "devices/DriveSource.h"
#include "devices/DriveWorker.h"
#include "names/MusicBrainzToc.h"
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "tests/drive/DriveReading.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/ToneImage.h"
#include "window/Cd.h"
#include "window/SpeedButton.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

using driveTest::Drive;
using driveTest::driveDriver;

} // namespace

// The whole player, heard through the private sound server, on discs that are more than audio:
// an Enhanced CD, a mixed-mode disc, and a disc whose first track hides music in its pregap, in a
// drive simulated under libcdio's Linux driver.
class TestRealDiscs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void anEnhancedCdPlaysItsAudioAndKeepsItsIdentifiers();
    void aMixedModeDiscPlaysFromItsFirstAudioTrack();
    void rewindingPastTrackOnePlaysItsPregap();

private:
    QTemporaryDir m_dir;
    QString m_named; // three tracks
    std::unique_ptr<FakeDrive> m_drive;
};

void TestRealDiscs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", m_dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
    QVERIFY(QDir(m_dir.path()).mkpath("named"));
    QVERIFY(writeToneImage(m_dir.filePath("named"), 3, &m_named));
}

void TestRealDiscs::init()
{
    m_drive.reset(); // first: a drive put away gives the environment back as it found it
    m_drive = std::make_unique<FakeDrive>(Drive);
    QVERIFY(m_drive->isValid());
    m_drive->insertDisc(m_named);
}

void TestRealDiscs::cleanup()
{
    // The drivers' threads let go of the drive by themselves: not of the next test's drive.
    QVERIFY(DriveWorker::waitForAllToEnd(std::chrono::seconds(20)));
    m_drive.reset();
}

// An Enhanced CD: the tone disc's three two-second tracks in the audio session (frames 150, 300
// and 450; the session's lead-out at 600), then a data session whose track starts
// 6750 + 4500 + 150 = 11400 sectors later, at 12000, and lasts 300 sectors (lead-out 12300).
//
// The catalog's identifier is built from the lengths as Windows lists them, each track up to the
// next one's start: 150, 150, 12000 - 450 = 11550 and 300 frames, that is 2 s, 2 s, 154 s and
// 4 s: "00:02", "00:02", "02:34", "00:04", so 0002 0002 0234 0004.
//
// MusicBrainz leaves the data track out and ends the audio 11,400 sectors before it, at
// 12000 - 11400 = 600: the toc "1 3 600 150 300 450". Its disc ID is the SHA-1 of
// "01" "03" "00000258" "00000096" "0000012C" "000001C2" and 96 times "00000000" (lead-out and
// offsets in upper-case hex), in base64 with "." "_" "-" for "+" "/" "=":
// IWFVjcDW_sHbcouxZ99EXu2rOyw-.
//
// The player plays and shows the music alone: track 3 lasts 2 s, the disc 6 s; it plays to the
// end of track 3 and stops there, and never asks the drive for the gap.
void TestRealDiscs::anEnhancedCdPlaysItsAudioAndKeepsItsIdentifiers()
{
    const QString dir = m_dir.filePath(QStringLiteral("enhanced"));
    QString cue;
    QVERIFY(QDir().mkpath(dir) && writeToneImage(dir, 3, &cue, {}, ToneSheet{0, false, 300}));
    m_drive->swapDisc(cue);
    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 4);
    QCOMPARE(form.model().DiscId, QStringLiteral("0002000202340004"));
    QCOMPARE(form.model().Disc.track(3).Length, 2000);
    QCOMPARE(form.model().Disc.TotalLength, 6000);

    const DiscToc toc = form.CDPanel->driver().toc();
    DiscToc lookup;
    lookup.leadOutFrame = toc.leadOutFrame;
    for (const TocTrack& track : toc.tracks)
        lookup.tracks.push_back({track.startFrame, track.audio});
    const auto ids = musicBrainzToc(lookup);
    QVERIFY(ids);
    QCOMPARE(ids->toc, QStringLiteral("1 3 600 150 300 450"));
    QCOMPARE(ids->discId, QStringLiteral("IWFVjcDW_sHbcouxZ99EXu2rOyw-"));

    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psStopped, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(heardOut(recorder.samples()), 5000);
    recorder.stop();
    QCOMPARE(form.CDPanel->Position(), framesToMs(600));
    // Heard from track 1 on, in order up to the stop 300 ms before the end (the stopped layout's
    // Play then plays the rest), and the last sound is the last sample of track 3.
    const std::vector<StereoSample> samples = recorder.samples();
    const DiscMatch heard = matchDisc(samples, 150 * 588);
    QCOMPARE(heard.firstSample, 150 * 588);
    QVERIFY(heard.firstSample + heard.count >= 600 * 588 - 44100 * 4 / 10);
    auto last = std::find_if(samples.rbegin(), samples.rend(),
                             [](const StereoSample& sample) { return !silent(sample); });
    QVERIFY(last != samples.rend());
    QCOMPARE(discSampleOf(*last, 600 * 588), 600 * 588 - 1);
    QCOMPARE(boxes.told, QStringList());
    QCOMPARE(m_drive->count(QStringLiteral("READ_CD")) > 0, true);
    const QList<FakeDrive::LogEntry> log = m_drive->log();
    QVERIFY(std::none_of(log.begin(), log.end(), [](const FakeDrive::LogEntry& entry) {
        return entry.result.contains(QLatin1String("sense=5/"));
    }));
}

// Track 1 holds data: the disc plays from track 2; picking track 1 in the list is refused by the
// device, told once in the error box, and the player stands there, stopped.
void TestRealDiscs::aMixedModeDiscPlaysFromItsFirstAudioTrack()
{
    const QString dir = m_dir.filePath(QStringLiteral("mixed"));
    QString cue;
    QVERIFY(QDir().mkpath(dir) && writeToneImage(dir, 3, &cue, {}, ToneSheet{1, false, 0}));
    m_drive->swapDisc(cue);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    QCOMPARE(form.TrackList->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > form.model().Disc.track(2).Start + 300,
                             5000);
    QCOMPARE(form.model().CurrentTrack, 2);

    form.TrackList->setCurrentIndex(0);
    emit form.TrackList->activated(0); // the user picks track 1
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 5000);
    QCOMPARE(boxes.told.first(),
             QStringLiteral("Track 1 is a data track, not an audio track: it cannot be played."));
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psStopped, 5000);
    QCOMPARE(form.model().CurrentTrack, 1);
    QCOMPARE(form.CDPanel->Position(), form.model().Disc.track(1).Start);
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("TEST_UNIT_READY"), since) >= 2, 5000);
    QCOMPARE(boxes.told.size(), 1);
    QCOMPARE(m_drive->count(QStringLiteral("READ_CD"), since), 0);
}

// Track 1 starts at 00:04 and its pregap, from 00:02, holds music (a hidden track). Rewinding
// past its start reaches it; played, it is heard bit for bit and runs on into track 1 without a
// gap, while the display counts the time up to track 1 below zero.
void TestRealDiscs::rewindingPastTrackOnePlaysItsPregap()
{
    const QString dir = m_dir.filePath(QStringLiteral("hidden"));
    QString cue;
    QVERIFY(QDir().mkpath(dir) && writeToneImage(dir, 3, &cue, {}, ToneSheet{0, true, 0}));
    m_drive->swapDisc(cue);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 2);
    QCOMPARE(form.model().Disc.track(1).Start, 4000);
    QTest::mouseClick(form.MMPause, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPaused, 5000);

    // Held while paused, the scan moves silently, down to position 0.
    QTest::mousePress(form.MMRewind, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.CDPanel->Position(), 0, 10000);
    QTest::mouseRelease(form.MMRewind, Qt::LeftButton);
    QCOMPARE(form.Label4->text(), QStringLiteral("00:-4")); // 4 s before track 1
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPaused, 5000);

    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    QTest::mouseClick(form.MMPlay, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.Label4->text(), QStringLiteral("00:-1"), 5000);
    QCOMPARE(form.model().CurrentTrack, 1);
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(recorder.samples(), 150 * 588) > 300 * 588 + 44100 / 2,
                             10000);
    recorder.stop();
    const DiscMatch heard = matchDisc(recorder.samples(), 150 * 588);
    QCOMPARE(heard.firstSample, 150 * 588);
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QCOMPARE(boxes.told, QStringList());
}

QTEST_MAIN(TestRealDiscs)
#include "tst_realdiscs.moc"
