// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/InstanceGuard.h"
#include "devices/CdDrives.h"
#include "devices/DeviceDrivers.h"
#include "devices/DigitalDriver.h"
#include "devices/DriveSource.h"
#include "devices/DriveWorker.h"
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

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The sockets under `folder`, at any depth.
QStringList socketsIn(const QString& folder)
{
    QStringList sockets;
    QDirIterator entries(folder, QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat entry = {};
        if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISSOCK(entry.st_mode))
            sockets << path;
    }
    return sockets;
}

using driveTest::Drive;
using driveTest::driveDriver;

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

// Samples of silence heard between the first and the last sound (the disc never has two silent
// samples in a row, so any run of them is music lost).
std::int64_t silenceBetweenSounds(const std::vector<StereoSample>& heard)
{
    std::size_t first = 0, last = heard.size();
    while (first < heard.size() && silent(heard[first]))
        ++first;
    while (last > first && silent(heard[last - 1]))
        --last;
    std::int64_t silence = 0;
    for (std::size_t i = first; i < last;) {
        std::size_t quiet = i;
        while (quiet < last && silent(heard[quiet]))
            ++quiet;
        if (quiet - i >= 2)
            silence += std::int64_t(quiet - i);
        i = quiet > i ? quiet : i + 1;
    }
    return silence;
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
    void aTrayThatCannotCloseIsToldOnce();
    void aSecondStartIsAnsweredWhileTheDriveIsSlow();
    void aScratchIsToldOnceAndTheMusicGoesOn();
    void aSlowToFailScratchCostsItsOwnLength();
    void ejectInsideASlowScratchSendsNoFurtherRead();
    void aDriverGoesAtOnceInsideASlowScratch();
    void aDriveHeldElsewhereIsToldOnceAndPlaysWhenFree();
    void theProgramKeepsLibcdioOffStandardError();
    void aQuickSwapWithAUnitAttentionShowsTheNewDisc_data();
    void aQuickSwapWithAUnitAttentionShowsTheNewDisc();
    void theWindowWaitsForADriveToBePluggedIn();
    void theProgramWaitsForADriveToBePluggedIn();
    void theDriveGetsItsSpeedBackOnEveryEnd_data();
    void theDriveGetsItsSpeedBackOnEveryEnd();

private:
    // The program itself on the simulated drive, with a home of its own and no network.
    void startProgram(QProcess& program, const QTemporaryDir& home, QStringList arguments);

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
    m_drive.reset(); // first: a drive put away gives the environment back as it found it
    m_drive = std::make_unique<FakeDrive>(Drive);
    QVERIFY(m_drive->isValid());
    m_drive->insertDisc(m_named);
}

void TestRealDrive::cleanup()
{
    // The drivers' threads let go of the drive by themselves: not of the next test's drive.
    QVERIFY(DriveWorker::waitForAllToEnd(std::chrono::seconds(20)));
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
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    QCOMPARE(form.TitleOfCD->text(), QStringLiteral("Demo Disc"));
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > form.model().Disc.track(1).Start + 300,
                             5000);
    if (standing == Standing::Paused) {
        QTest::mouseClick(form.MMPause, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPaused, 5000);
    } else if (standing == Standing::Stopped) {
        QTest::mouseClick(form.MMStop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psStopped, 5000);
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
        QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psNoDisc, 3000);
        QVERIFY(form.model().DiscId.isEmpty());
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
    QTRY_COMPARE_WITH_TIMEOUT(form.model().Disc.TrackCount, tracksAfter, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.TitleOfCD->text(),
             tracksAfter == 3 ? QStringLiteral("Demo Disc") : QStringLiteral("Tanımsız"));
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > form.model().Disc.track(1).Start + 300,
                             5000);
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
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    m_drive->setReadDelayMs(4000);
    // Reading goes on without a pause while the read-ahead is short: a read has just ended, so
    // the next one is under way.
    const double since = FakeDrive::now();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("READ_CD"), since) >= 1, 15000);

    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QCOMPARE(m_drive->count(QStringLiteral("CDROMEJECT"), since), 0); // not waited for
    QCOMPARE(form.model().PlayerState, psNoDisc);
    QCOMPARE(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Open));
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->trayOpen(), 15000);
    QCOMPARE(boxes.told, QStringList());
}

// A laptop drive cannot pull its tray in: Eject on the open door says so, once however often it
// is pressed, and the door shows open; pushed in by hand, the disc plays.
void TestRealDrive::aTrayThatCannotCloseIsToldOnce()
{
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->trayOpen(), 15000);
    m_drive->setCannotLoad(true);

    const double since = FakeDrive::now();
    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    const QString told = QStringLiteral("The tray of the drive %1 could not be closed.").arg(Drive);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told, QStringList{told}, 10000);
    QVERIFY(m_drive->trayOpen());
    QCOMPARE(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Open));
    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("CDROMCLOSETRAY"), since) >= 2, 10000);
    // The polls after the second refusal, each of which could tell it, bring no other box.
    QSignalSpy polls(form.Ticker, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 10000);
    QCOMPARE(boxes.told.size() + openBoxes().size(), 1);

    m_drive->closeTrayByHand();
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
}

// The drive takes seconds for each read and has an eject waiting behind them: a second start
// of the program still gets its answer from the window, hands over and ends.
void TestRealDrive::aSecondStartIsAnsweredWhileTheDriveIsSlow()
{
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    const int pastTheScratch = framesToMs(kLeadInFrames + first + 50 + 30);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > pastTheScratch, 15000);
    QCOMPARE(form.model().PlayerState, psPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 5000);
    QCOMPARE(boxes.told.first(), QStringLiteral("Track 2 could not be read everywhere: the "
                                                "unreadable parts play as silence."));
}

// A drive that takes half a second to give up on each damaged read (as real drives do after their
// own retries), with a second and a half of damage in track 3: the music plays on through it as
// silence about as long as the damage, the clock moves at every poll, and the music comes back
// after it.
void TestRealDrive::aSlowToFailScratchCostsItsOwnLength()
{
    QString fiveTracks;
    QVERIFY(QDir(m_dir.path()).mkpath("five"));
    QVERIFY(writeToneImage(m_dir.filePath("five"), 5, &fiveTracks));
    m_drive->insertDisc(fiveTracks);
    const int first = 2 * ToneDisc::TrackFrames + 20; // LSN, inside track 3
    const int length = 110;
    m_drive->setBadSectors({{first, first + length - 1}});
    m_drive->setFailMs(500);
    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    // The clock as each poll finds it, from the start of track 2 to past the damage.
    const int from = framesToMs(ToneDisc::trackStartFrame(2));
    const int until = framesToMs(kLeadInFrames + first + length + 40);
    QList<int> clock;
    const auto polled = connect(form.Ticker, &QTimer::timeout, &form, [&] {
        const int now = form.CDPanel->Position();
        if (now >= from && now <= until && form.model().PlayerState == psPlaying)
            clock << now;
    });
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > until, 30000);
    disconnect(polled);
    recorder.stop();
    QCOMPARE(form.model().PlayerState, psPlaying);
    // Polled every 200 ms: a clock standing still would show the same time twice.
    QVERIFY(clock.size() > 10);
    for (int i = 1; i < clock.size(); ++i)
        QVERIFY2(clock[i] > clock[i - 1],
                 qPrintable(QStringLiteral("the clock stood at %1 ms").arg(clock[i])));
    const double silence = double(silenceBetweenSounds(recorder.samples())) / 44100;
    const double damage = double(length) / kFramesPerSecond;
    QVERIFY2(
        silence >= damage - 0.05 && silence <= damage + 1.0,
        qPrintable(QStringLiteral("%1 s of silence for %2 s of damage").arg(silence).arg(damage)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 5000);
    QVERIFY(boxes.told.first().startsWith(QStringLiteral("Track 3 could not be read")));
}

// Eject while the drive is failing reads in a scratch: the read under way ends, then the drive is
// sent the eject, with no read in between.
void TestRealDrive::ejectInsideASlowScratchSendsNoFurtherRead()
{
    const int first = ToneDisc::TrackFrames + 20; // LSN, inside track 2
    m_drive->setBadSectors({{first, first + 100}});
    m_drive->setFailMs(500);
    TCDForm form(driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    auto failedReads = [this] {
        int failed = 0;
        for (const FakeDrive::LogEntry& entry : m_drive->log())
            failed += entry.command == u"READ_CD" && !entry.ok();
        return failed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(failedReads() >= 1, 15000);
    const double clicked = FakeDrive::now();
    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->trayOpen(), 5000);
    // A read that started before the click may end after it; none may start after it.
    for (const FakeDrive::LogEntry& entry : m_drive->log())
        QVERIFY2(entry.command != u"READ_CD" || entry.start < clicked,
                 qPrintable(QStringLiteral("a read of %1 after Eject").arg(entry.args)));
}

// Quitting, or dropping another disc image, while the drive takes seconds over each failing read
// of a scratch: the driver goes at once, and its reader lets go of the drive by itself once the
// command under way is over.
void TestRealDrive::aDriverGoesAtOnceInsideASlowScratch()
{
    m_drive->setBadSectors({{0, 1000000}}); // the whole disc
    m_drive->setFailMs(4000);
    std::unique_ptr<CdAudioDriver> driver = driveDriver();
    QCOMPARE(driver->open(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!driver->toc().empty(), 10000);
    QCOMPARE(driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->readGoesOnMs() > 1000, 15000);
    const double from = FakeDrive::now();
    QElapsedTimer ending;
    ending.start();
    driver->close();
    driver.reset();
    const qint64 took = ending.elapsed();
    const double to = FakeDrive::now();
    QVERIFY2(took < 100, qPrintable(QString::number(took)));
    QTRY_COMPARE_WITH_TIMEOUT(m_drive->openDescriptors(), 0, 10000);
    const QList<FakeDrive::LogEntry> log = m_drive->log();
    QVERIFY(std::any_of(log.begin(), log.end(), [&](const FakeDrive::LogEntry& entry) {
        return entry.command == u"READ_CD" && !entry.ok() && entry.start <= from &&
               entry.start + entry.durationMs / 1000 >= to;
    }));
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
    QCOMPARE(form.model().PlayerState, psNoDisc);
    m_drive->setBusy(0);
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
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
    startProgram(program, home, {Drive});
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

void TestRealDrive::startProgram(QProcess& program, const QTemporaryDir& home,
                                 QStringList arguments)
{
    QProcessEnvironment env = m_drive->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("ZELTRIX_CATALOG"), home.filePath("zeltrix.ini"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    program.setProcessEnvironment(env);
    arguments.prepend(QStringLiteral("--offline"));
    program.start(QStringLiteral(ZELTRIX_PROGRAM), arguments);
}

void TestRealDrive::aQuickSwapWithAUnitAttentionShowsTheNewDisc_data()
{
    QTest::addColumn<bool>("analog");
    QTest::newRow("read by the player") << false;
    QTest::newRow("played by the drive itself") << true;
}

// A disc swapped between two looks, the drive then answering its next command with a unit
// attention: the poll forgets the first disc and shows the second, without a box.
void TestRealDrive::aQuickSwapWithAUnitAttentionShowsTheNewDisc()
{
    QFETCH(bool, analog);
    m_drive->setUnitAttentionAfterChange(true);
    TCDForm form(analog ? makeDeviceDriver(Drive, true, 4) : driveDriver(), CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    m_drive->swapDisc(m_unnamed);
    QTRY_COMPARE_WITH_TIMEOUT(form.model().Disc.TrackCount, 4, 5000);
    QCOMPARE(form.TitleOfCD->text(), QStringLiteral("Tanımsız"));
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 5000);
    QCOMPARE(boxes.told, QStringList());
}

// No drive on the system: the window shows no disc, at its strip height, without a box, poll
// after poll; a drive plugged in is found and its disc plays within about two seconds.
void TestRealDrive::theWindowWaitsForADriveToBePluggedIn()
{
    m_drive->unplug();
    if (!firstCdDrive().isEmpty())
        QSKIP("This machine has a CD drive of its own");
    TCDForm form(makeDeviceDriver(QString(), false, 4), CommandLine{});
    form.show();
    BoxCloser boxes;
    QSignalSpy polls(form.Ticker, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 10000);
    QCOMPARE(form.model().PlayerState, psNoDisc);
    QCOMPARE(form.Height(), TCDForm::kStartHeight);
    QCOMPARE(boxes.told, QStringList());

    m_drive->plugIn();
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 3000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    QCOMPARE(form.TitleOfCD->text(), QStringLiteral("Demo Disc"));
    QCOMPARE(boxes.told, QStringList());
}

// Started with no drive on the system, the program says so in its log only, waits without a
// disc, and plays the disc of a drive plugged in later within about two seconds (a look of the
// reader's and a poll of the window's, each once a second).
void TestRealDrive::theProgramWaitsForADriveToBePluggedIn()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("The whole program under ThreadSanitizer meets reports from inside Qt's own threads");
#endif
    m_drive->unplug();
    if (!firstCdDrive().isEmpty())
        QSKIP("This machine has a CD drive of its own");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    startProgram(program, home, {});
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += program.readAllStandardError(), errors.contains("No CD drive was found")),
        10000);
    QCOMPARE(program.state(), QProcess::Running);

    const double since = FakeDrive::now();
    QElapsedTimer plugged;
    plugged.start();
    m_drive->plugIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("READ_CD"), since) > 0, 3000);
    qInfo() << "Playing" << plugged.elapsed() << "ms after the drive was plugged in";
    QCOMPARE(m_drive->selectedSpeed(), 4);
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    errors += program.readAllStandardError();
    QCOMPARE(errors.count("No CD drive was found"), 1);
    QVERIFY2(!errors.contains("Cannot start"), errors.constData());
}

void TestRealDrive::theDriveGetsItsSpeedBackOnEveryEnd_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("refusal"); // the ASC with which SET CD SPEED fails, 0 for none
    QTest::newRow("SIGTERM: the desktop logs out") << SIGTERM << 0;
    QTest::newRow("SIGINT: Ctrl+C") << SIGINT << 0;
    QTest::newRow("SIGHUP: the terminal closed") << SIGHUP << 0;
    QTest::newRow("SIGTERM, a drive that takes SET STREAMING only") << SIGTERM << 0x24;
}

// The program reads the drive at a quiet 4x while it plays; ended by a signal, it ends as when
// the user closes it, and the drive reads at its own speed again.
void TestRealDrive::theDriveGetsItsSpeedBackOnEveryEnd()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("The whole program under ThreadSanitizer meets reports from inside Qt's own threads");
#endif
    QFETCH(int, signal);
    QFETCH(int, refusal);
    m_drive->refuseSetCdSpeed(refusal);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    startProgram(program, home, {Drive});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_drive->count(QStringLiteral("READ_CD")) > 0, 10000);
    QCOMPARE(m_drive->selectedSpeed(), 4);

    QCOMPARE(socketsIn(home.path()).size(), 1); // the instance guard's

    const double since = FakeDrive::now();
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(m_drive->selectedSpeed(), 0);
    const QString restore =
        refusal ? QStringLiteral("SET_STREAMING") : QStringLiteral("CDROM_SELECT_SPEED");
    QCOMPARE(m_drive->count(restore, since), 1);
    QCOMPARE(m_drive->openDescriptors(), 0);
    // The instance guard's socket went with the program, so the next start is a player again.
    QCOMPARE(socketsIn(home.path()), QStringList());
}

QTEST_MAIN(TestRealDrive)
#include "tst_realdrive.moc"
