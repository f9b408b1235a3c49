// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/InstanceGuard.h"
#include "names/MusicBrainzToc.h"
#include "player/DigitalDriver.h"
#include "player/DriveSource.h"
#include "player/MediaPlayer.h"
#include "shared/Globals.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/ToneImage.h"
#include "window/Cd.h"
#include "window/SpeedButton.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace {

const QString Drive = QStringLiteral("/dev/sr0");

std::unique_ptr<CdAudioDriver> driveDriver()
{
    return std::make_unique<DigitalDriver>(
        [] {
            QString error;
            auto source = DriveSource::open(Drive, 4, &error);
            if (!source)
                throw std::runtime_error(error.toStdString());
            return source;
        },
        Drive);
}

// Every sample the sink got is silence or the tone disc's own sample at some place on the disc
// (the right channel says where, to 16 bits): never noise, never byte-swapped audio.
std::int64_t firstNoise(const std::vector<StereoSample>& recording)
{
    const std::int64_t discSamples = std::int64_t(ToneDisc::trackStartFrame(5)) * 588;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        const StereoSample& s = recording[i];
        if (silent(s))
            continue;
        bool found = false;
        for (std::int64_t n = std::uint16_t(s[1]); n < discSamples && !found; n += 0x10000)
            found = s[0] == ToneDisc::left(n) && s[1] == ToneDisc::right(n);
        if (!found)
            return std::int64_t(i);
    }
    return -1;
}

} // namespace

// The whole player on a drive simulated under libcdio's Linux driver, heard through the
// private sound server: what users' drives do every day while a disc plays, pauses or stands.
class TestRealDrive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void followsTheDrive_data();
    void followsTheDrive();
    void ejectAnswersWhileTheDriveIsInASlowRead();
    void aSecondStartIsAnsweredWhileTheDriveIsSlow();
    void aScratchIsToldOnceAndTheMusicGoesOn();
    void aDriveHeldElsewhereIsToldOnceAndPlaysWhenFree();
    void theProgramKeepsLibcdioOffStandardError();
    void anEnhancedCdPlaysItsAudioAndKeepsItsIdentifiers();
    void aMixedModeDiscPlaysFromItsFirstAudioTrack();
    void rewindingPastTrackOnePlaysItsPregap();

private:
    QTemporaryDir m_dir;
    QString m_named;   // three tracks with CD-Text
    QString m_unnamed; // four tracks
    std::unique_ptr<FakeDrive> m_drive;
};

void TestRealDrive::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", m_dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
    DiscText names;
    names.title = QStringLiteral("Demo Disc");
    names.performer = QStringLiteral("Zeltrix");
    QVERIFY(QDir(m_dir.path()).mkpath("named") && QDir(m_dir.path()).mkpath("unnamed"));
    QVERIFY(writeToneImage(m_dir.filePath("named"), 3, &m_named, names));
    QVERIFY(writeToneImage(m_dir.filePath("unnamed"), 4, &m_unnamed));
}

void TestRealDrive::init()
{
    ResetGlobals();
    m_drive.reset(); // first: a drive put away gives the environment back as it found it
    m_drive = std::make_unique<FakeDrive>(Drive);
    QVERIFY(m_drive->isValid());
    m_drive->insertDisc(m_named);
}

void TestRealDrive::cleanup()
{
    m_drive.reset();
}

enum class Standing
{
    Playing,
    Paused,
    Stopped,
};

enum class Change
{
    TrayOpenedByHand,
    DiscSwapped,
    DiscTakenOut,
    Unplugged,
};

void TestRealDrive::followsTheDrive_data()
{
    QTest::addColumn<Standing>("standing");
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("tracksAfter"); // the disc found once the drive settles again
    QTest::addColumn<QString>("told");
    using S = Standing;
    using C = Change;
    QTest::newRow("tray opened while playing") << S::Playing << C::TrayOpenedByHand << 3 << "";
    QTest::newRow("tray opened while paused") << S::Paused << C::TrayOpenedByHand << 3 << "";
    QTest::newRow("disc swapped while playing") << S::Playing << C::DiscSwapped << 4 << "";
    QTest::newRow("disc swapped while paused") << S::Paused << C::DiscSwapped << 4 << "";
    QTest::newRow("disc swapped while stopped") << S::Stopped << C::DiscSwapped << 4 << "";
    QTest::newRow("disc taken out while playing") << S::Playing << C::DiscTakenOut << 3 << "";
    QTest::newRow("unplugged while playing")
        << S::Playing << C::Unplugged << 3 << "The drive /dev/sr0 is gone";
}

// Each change is followed within a poll or two: the disc leaves the window and reading stops;
// when the drive settles the disc it then holds is read afresh, named and played as any disc
// the poll finds. What reaches the sink all along is the disc or silence.
void TestRealDrive::followsTheDrive()
{
    QFETCH(Standing, standing);
    QFETCH(Change, change);
    QFETCH(int, tracksAfter);
    QFETCH(QString, told);

    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 3);
    QCOMPARE(form.TitleOfCD->text(), QStringLiteral("Demo Disc"));
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > Disc.track(1).Start + 300, 5000);
    if (standing == Standing::Paused) {
        QTest::mouseClick(form.MMPause, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPaused, 5000);
    } else if (standing == Standing::Stopped) {
        QTest::mouseClick(form.MMStop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psStopped, 5000);
    }

    switch (change) {
    case Change::TrayOpenedByHand:
        m_drive->openTrayByHand();
        break;
    case Change::DiscSwapped:
        m_drive->swapDisc(m_unnamed);
        break;
    case Change::DiscTakenOut:
        m_drive->removeDisc();
        break;
    case Change::Unplugged:
        m_drive->unplug();
        break;
    }
    if (change != Change::DiscSwapped) {
        QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psNoDisc, 3000);
        QVERIFY(DiscId.isEmpty());
        QCOMPARE(form.TitleOfCD->text(), QString());
        // Reading has stopped: two looks later (each one asks the unit, or tries to open a
        // drive that has gone) the drive has had no read.
        const double since = FakeDrive::now();
        QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("TEST_UNIT_READY"), since) +
                                         m_drive->count(QStringLiteral("OPEN"), since) >=
                                     2,
                                 5000);
        QCOMPARE(m_drive->count(QStringLiteral("READ_CD"), since), 0);
        switch (change) {
        case Change::TrayOpenedByHand:
            m_drive->closeTrayByHand();
            break;
        case Change::DiscTakenOut:
            m_drive->insertDisc(m_named);
            break;
        case Change::Unplugged:
            m_drive->plugIn();
            break;
        default:
            break;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(Disc.TrackCount, tracksAfter, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(form.TitleOfCD->text(),
             tracksAfter == 3 ? QStringLiteral("Demo Disc") : QStringLiteral("Tanımsız"));
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > Disc.track(1).Start + 300, 5000);
    recorder.stop();

    QCOMPARE(boxes.told.isEmpty(), told.isEmpty());
    if (!told.isEmpty()) {
        QCOMPARE(boxes.told.size(), 1);
        QVERIFY2(boxes.told.first().contains(told), qPrintable(boxes.told.first()));
    }
    const std::vector<StereoSample> heard = recorder.samples();
    QVERIFY(!heard.empty());
    QCOMPARE(firstNoise(heard), -1);
}

// The drive is stuck in a read that takes seconds (a scratch, a drive spinning up): Eject
// answers at once and the disc leaves the window; the tray opens once the drive is free.
void TestRealDrive::ejectAnswersWhileTheDriveIsInASlowRead()
{
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    m_drive->setReadDelayMs(4000);
    // Reading goes on without a pause while the read-ahead is short: a read has just ended, so
    // the next one is under way.
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("READ_CD"), since) >= 1, 15000);

    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QCOMPARE(m_drive->count(QStringLiteral("CDROMEJECT"), since), 0); // not waited for
    QCOMPARE(PlayerState, psNoDisc);
    QCOMPARE(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Open));
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->trayOpen(), 15000);
    QCOMPARE(boxes.told, QStringList());
}

// The drive takes seconds for each read and has an eject waiting behind them: a second start
// of the program still gets its answer from the window, hands over and ends.
void TestRealDrive::aSecondStartIsAnsweredWhileTheDriveIsSlow()
{
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QSignalSpy raised(&form.instanceGuard(), &InstanceGuard::raiseRequested);
    m_drive->setReadDelayMs(4000);
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("READ_CD"), since) >= 1, 15000);
    QTest::mouseClick(form.MMEject, Qt::LeftButton);

    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(ZELTRIX_PROGRAM),
               {QStringLiteral("--device"), m_dir.filePath(QStringLiteral("no-such-drive"))});
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(raised.count(), 1);
}

// Fifty unreadable sectors inside track 2: they play as silence, the box names the track once,
// and the music goes on past them.
void TestRealDrive::aScratchIsToldOnceAndTheMusicGoesOn()
{
    const int first = ToneDisc::TrackFrames + 20; // LSN, inside track 2
    m_drive->setBadSectors({{first, first + 49}});
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    const int pastTheScratch = framesToMs(kLeadInFrames + first + 50 + 30);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > pastTheScratch, 15000);
    QCOMPARE(PlayerState, psPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 5000);
    QCOMPARE(boxes.told.first(), QStringLiteral("Track 2 could not be read everywhere: the "
                                                "unreadable parts play as silence."));
}

// Another program holds the drive when the player starts: told once; tried again each second,
// so the disc plays as soon as the drive is free.
void TestRealDrive::aDriveHeldElsewhereIsToldOnceAndPlaysWhenFree()
{
    m_drive->setBusy(2);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 10000);
    QVERIFY2(boxes.told.first().contains(QStringLiteral("in use by another program")),
             qPrintable(boxes.told.first()));
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("OPEN"), since) >= 2, 5000);
    QCOMPARE(PlayerState, psNoDisc);
    m_drive->setBusy(0);
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(boxes.told.size(), 1);
}

// libcdio complains about every table read while a drive holds no disc; the program sends its
// messages to its own log, so its standard error stays quiet below a warning.
void TestRealDrive::theProgramKeepsLibcdioOffStandardError()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("The whole program under ThreadSanitizer meets reports from inside Qt's own threads");
#endif
    m_drive->removeDisc();
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    QProcessEnvironment env = m_drive->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("ZELTRIX_CATALOG"), home.filePath("zeltrix.ini"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZELTRIX_PROGRAM), {QStringLiteral("--offline"), Drive});
    QVERIFY(program.waitForStarted());
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("CDROMREADTOCHDR"), since) +
                                     m_drive->count(QStringLiteral("TEST_UNIT_READY"), since) >=
                                 3,
                             10000);
    program.kill();
    program.waitForFinished();
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(!errors.contains("WARN") && !errors.contains("++"), errors.constData());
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
void TestRealDrive::anEnhancedCdPlaysItsAudioAndKeepsItsIdentifiers()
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
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 4);
    QCOMPARE(DiscId, QStringLiteral("0002000202340004"));
    QCOMPARE(Disc.track(3).Length, 2000);
    QCOMPARE(Disc.TotalLength, 6000);

    const DiscToc toc = form.CDPanel->driver().toc();
    LookupToc lookup;
    lookup.leadOutFrame = toc.leadOutFrame;
    for (const TocTrack& track : toc.tracks)
        lookup.tracks.push_back({track.startFrame, track.audio});
    const auto ids = musicBrainzToc(lookup);
    QVERIFY(ids);
    QCOMPARE(ids->toc, QStringLiteral("1 3 600 150 300 450"));
    QCOMPARE(ids->discId, QStringLiteral("IWFVjcDW_sHbcouxZ99EXu2rOyw-"));

    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psStopped, 15000);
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
void TestRealDrive::aMixedModeDiscPlaysFromItsFirstAudioTrack()
{
    const QString dir = m_dir.filePath(QStringLiteral("mixed"));
    QString cue;
    QVERIFY(QDir().mkpath(dir) && writeToneImage(dir, 3, &cue, {}, ToneSheet{1, false, 0}));
    m_drive->swapDisc(cue);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 3);
    QCOMPARE(form.TrackList->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > Disc.track(2).Start + 300, 5000);
    QCOMPARE(CurrentTrack, 2);

    form.TrackList->setCurrentIndex(0);
    emit form.TrackList->activated(0); // the user picks track 1
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 5000);
    QCOMPARE(boxes.told.first(),
             QStringLiteral("Track 1 is a data track, not an audio track: it cannot be played."));
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psStopped, 5000);
    QCOMPARE(CurrentTrack, 1);
    QCOMPARE(form.CDPanel->Position(), Disc.track(1).Start);
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("TEST_UNIT_READY"), since) >= 2, 5000);
    QCOMPARE(boxes.told.size(), 1);
    QCOMPARE(m_drive->count(QStringLiteral("READ_CD"), since), 0);
}

// Track 1 starts at 00:04 and its pregap, from 00:02, holds music (a hidden track). Rewinding
// past its start reaches it; played, it is heard bit for bit and runs on into track 1 without a
// gap, while the display counts the time up to track 1 below zero.
void TestRealDrive::rewindingPastTrackOnePlaysItsPregap()
{
    const QString dir = m_dir.filePath(QStringLiteral("hidden"));
    QString cue;
    QVERIFY(QDir().mkpath(dir) && writeToneImage(dir, 3, &cue, {}, ToneSheet{0, true, 0}));
    m_drive->swapDisc(cue);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 2);
    QCOMPARE(Disc.track(1).Start, 4000);
    QTest::mouseClick(form.MMPause, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPaused, 5000);

    // Held while paused, the scan moves silently, down to position 0.
    QTest::mousePress(form.MMRewind, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.CDPanel->Position(), 0, 10000);
    QTest::mouseRelease(form.MMRewind, Qt::LeftButton);
    QCOMPARE(form.Label4->text(), QStringLiteral("00:-4")); // 4 s before track 1
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPaused, 5000);

    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    QTest::mouseClick(form.MMPlay, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.Label4->text(), QStringLiteral("00:-1"), 5000);
    QCOMPARE(CurrentTrack, 1);
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(recorder.samples(), 150 * 588) > 300 * 588 + 44100 / 2,
                             10000);
    recorder.stop();
    const DiscMatch heard = matchDisc(recorder.samples(), 150 * 588);
    QCOMPARE(heard.firstSample, 150 * 588);
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QCOMPARE(boxes.told, QStringList());
}

QTEST_MAIN(TestRealDrive)
#include "tst_realdrive.moc"
