// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/AnalogDriver.h"
#include "devices/CdDrives.h"
#include "devices/DriveWorker.h"
#include "player/MediaPlayer.h"
#include "tests/fakedrive/FakeDrive.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cdio/cdio.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using DriveAction = std::function<void(FakeDrive&)>;
Q_DECLARE_METATYPE(DeviceMode)
Q_DECLARE_METATYPE(DriveAction)

namespace {

// A look a second, a spin-up of a few and a sanitizer's slowness all fit.
constexpr int kTimeout = 20000;
constexpr int kSectorBytes = 2352;
// How long a slow read holds the simulated drive in the test of calls that must not wait.
constexpr int kHoldMs = 3000;
// A drive without a disc is looked at about once a second, with two commands or one open.
constexpr int kLooksPerSecond = 2;
constexpr int kCommandsPerLook = 3;

// The disc most tests play: three tracks of a minute, the lead-out at 3:02 (MSF).
constexpr int kLeadOutMs = 182000;
const DiscText kAlbumOne{QStringLiteral("Album One"),
                         QStringLiteral("Band One"),
                         {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}};
const DiscText kAlbumTwo{QStringLiteral("Album Two"),
                         QStringLiteral("Band Two"),
                         {QStringLiteral("Four"), QStringLiteral("Five")}};

QByteArray quoted(const QString& text)
{
    return '"' + text.toUtf8() + '"';
}

// A BIN/CUE image of silence (a sparse file) whose cue sheet carries `text`; the first track
// holds data when `dataFirst` is set. Returns the cue sheet's path.
QString writeDisc(const QString& dir, const QString& name, const DiscText& text,
                  const QList<int>& trackSeconds, bool dataFirst = false)
{
    QByteArray sheet;
    if (!text.isEmpty())
        sheet += "TITLE " + quoted(text.title) + "\nPERFORMER " + quoted(text.performer) + "\n";
    sheet += "FILE " + quoted(name + QStringLiteral(".bin")) + " BINARY\n";
    int seconds = 0;
    for (int i = 0; i < trackSeconds.size(); ++i) {
        const bool data = dataFirst && i == 0;
        sheet += QStringLiteral("  TRACK %1 %2\n")
                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                     .arg(data ? QStringLiteral("MODE1/2352") : QStringLiteral("AUDIO"))
                     .toLatin1();
        if (i < text.trackTitles.size())
            sheet += "    TITLE " + quoted(text.trackTitles[i]) + "\n";
        sheet += QStringLiteral("    INDEX 01 %1:%2:00\n")
                     .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                     .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                     .toLatin1();
        seconds += trackSeconds[i];
    }
    QFile bin(dir + QLatin1Char('/') + name + QStringLiteral(".bin"));
    if (!bin.open(QIODevice::WriteOnly) ||
        !bin.resize(qint64(seconds) * kFramesPerSecond * kSectorBytes))
        return {};
    QFile cue(dir + QLatin1Char('/') + name + QStringLiteral(".cue"));
    if (!cue.open(QIODevice::WriteOnly) || cue.write(sheet) != sheet.size())
        return {};
    return cue.fileName();
}

// The simulated drive does what the driver shows: a play that ran out counts as either.
bool driveShows(const FakeDrive& drive, DeviceMode mode)
{
    switch (drive.playState()) {
    case FakeDrive::PlayState::Playing:
        return mode == DeviceMode::Playing;
    case FakeDrive::PlayState::Paused:
        return mode == DeviceMode::Paused;
    case FakeDrive::PlayState::Stopped:
        return mode == DeviceMode::Stopped;
    case FakeDrive::PlayState::Completed:
        return mode == DeviceMode::Playing || mode == DeviceMode::Stopped;
    }
    return false;
}

DeviceMode modeOf(const AnalogDriver& driver)
{
    return DeviceMode(driver.mode());
}

int lsnOfMs(int ms)
{
    return msToFrames(ms) - kLeadInFrames;
}

// What the driver told through takeFailure(), line by line, kept across calls.
struct Told
{
    QStringList lines;
    void take(AnalogDriver& driver)
    {
        lines += driver.takeFailure().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Rounds of calls made while a slow read from another handle held the simulated drive up, and
// when the drive was held, by its log.
struct HeldUp
{
    std::vector<std::pair<double, double>> rounds; // FakeDrive::now() before and after each
    QList<FakeDrive::LogEntry> log;
    double readStart = 0;
    double busyUntil = 0; // the drive answered no other command before

    int within(double from, double to) const
    {
        return int(std::count_if(rounds.begin(), rounds.end(), [&](const auto& round) {
            return round.first >= from && round.second <= to;
        }));
    }
    QString describe() const
    {
        return QStringLiteral("%1 rounds, read from %2 to %3")
            .arg(rounds.size())
            .arg(readStart, 0, 'f', 6)
            .arg(busyUntil, 0, 'f', 6);
    }
};

// Reads a sector through a handle of its own, which holds the drive for `delayMs`, and runs
// `round` about every 50 ms until the read is done. Rounds that return false are not kept.
void heldUp(FakeDrive& drive, int delayMs, HeldUp& out, const std::function<bool()>& round)
{
    drive.setReadDelayMs(delayMs);
    const double since = FakeDrive::now();
    std::atomic<bool> reading = false;
    std::atomic<bool> done = false;
    const std::jthread reader([&] {
        const std::unique_ptr<CdIo_t, void (*)(CdIo_t*)> cdio(
            cdio_open(QFile::encodeName(drive.devicePath()).constData(), DRIVER_DEVICE),
            cdio_destroy);
        QByteArray sector(kSectorBytes, 0);
        reading = true;
        if (cdio)
            cdio_read_audio_sectors(cdio.get(), sector.data(), 0, 1);
        done = true;
    });
    const auto step = [&] {
        if (!reading)
            return false;
        const double before = FakeDrive::now();
        if (round())
            out.rounds.emplace_back(before, FakeDrive::now());
        return done.load();
    };
    QTRY_VERIFY_WITH_TIMEOUT(step(), kTimeout);
    drive.setReadDelayMs(0);
    out.log = drive.log();
    for (const FakeDrive::LogEntry& entry : std::as_const(out.log)) {
        if (entry.command == QLatin1String("READ_CD") && entry.start >= since) {
            out.readStart = entry.start;
            out.busyUntil = entry.start + delayMs / 1000.0;
        }
    }
    QVERIFY(out.busyUntil > 0);
}

// When the driver looked at the drive since `since`: a look opens the drive afresh while it is
// gone or held, and asks whether the unit is ready otherwise.
QList<double> looksSince(const FakeDrive& drive, double since)
{
    QList<double> starts;
    for (const FakeDrive::LogEntry& entry : drive.log()) {
        if (entry.start >= since && (entry.command == QLatin1String("TEST_UNIT_READY") ||
                                     entry.command == QLatin1String("OPEN")))
            starts.append(entry.start);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// A simulated drive at /dev/sr0 and the driver on it.
struct Rig
{
    FakeDrive drive;
    AnalogDriver driver{drive.devicePath()};
};

} // namespace

class TestAnalogDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // Without a drive.
    void openFails_data();
    void openFails();
    void commandsBeforeOpenAreRefused();
    void nonDriveDeviceHasNoDisc();
    void openFailureReachesThePlayer();
    void firstCdDriveIsEmptyOrExists();
    void aDriveIsWaitedForUntilItIsPluggedIn_data();
    void aDriveIsWaitedForUntilItIsPluggedIn();

    // On the simulated drive.
    void transportMovesTheDrive_data();
    void transportMovesTheDrive();
    void driveChangesShow_data();
    void driveChangesShow();
    void discTextComesThrough_data();
    void discTextComesThrough();
    void aDataTrackIsRefusedAndTheAudioPlays();
    void noCallWaitsOnTheDrive();

private:
    QTemporaryDir m_images;
    QString m_albumOne;
    QString m_albumTwo;
    QString m_dataDisc;
};

void TestAnalogDriver::initTestCase()
{
    QVERIFY(m_images.isValid());
    m_albumOne = writeDisc(m_images.path(), QStringLiteral("one"), kAlbumOne, {60, 60, 60});
    m_albumTwo = writeDisc(m_images.path(), QStringLiteral("two"), kAlbumTwo, {90, 30});
    m_dataDisc = writeDisc(m_images.path(), QStringLiteral("data"), {}, {30, 30}, true);
    QVERIFY(!m_albumOne.isEmpty() && !m_albumTwo.isEmpty() && !m_dataDisc.isEmpty());
}

// The drivers' threads let go of the drive by themselves: not of the next test's drive.
void TestAnalogDriver::cleanup()
{
    QVERIFY(DriveWorker::waitForAllToEnd(std::chrono::seconds(20)));
}

void TestAnalogDriver::openFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing path") << "/nonexistent/zeltrix-cd" << int(AnalogDriver::NoSuchDrive)
                                  << "The CD drive \"/nonexistent/zeltrix-cd\" does not exist";
}

void TestAnalogDriver::openFails()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    AnalogDriver driver(path);
    QCOMPARE(driver.open(), code);
    QTEST(driver.errorText(code), "text");
    QCOMPARE(driver.play(), int(AnalogDriver::NotOpen));
}

void TestAnalogDriver::commandsBeforeOpenAreRefused()
{
    AnalogDriver driver("/nonexistent/zeltrix-cd");
    const QList<std::function<int()>> commands = {
        [&] { return driver.close(); },    [&] { return driver.play(); },
        [&] { return driver.stop(); },     [&] { return driver.pause(); },
        [&] { return driver.resume(); },   [&] { return driver.seek(2000); },
        [&] { return driver.openDoor(); }, [&] { return driver.closeDoor(); },
    };
    for (const auto& command : commands)
        QCOMPARE(command(), int(AnalogDriver::NotOpen));
    QCOMPARE(driver.mode(), std::uint8_t(DeviceMode::NotReady));
    QCOMPARE(driver.position(), 0);
    QVERIFY(driver.toc().empty());
    QVERIFY(!driver.canEject());
    QVERIFY(driver.takeFailure().isEmpty());
    QVERIFY(!driver.errorText(AnalogDriver::NotOpen).isEmpty());
}

// A device node that is no CD drive: it opens, never holds a disc, and the driver says why.
void TestAnalogDriver::nonDriveDeviceHasNoDisc()
{
    AnalogDriver driver("/dev/null");
    QCOMPARE(driver.open(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!driver.canEject(), kTimeout);
    Told told;
    QTRY_VERIFY_WITH_TIMEOUT((told.take(driver), !told.lines.isEmpty()), kTimeout);
    QCOMPARE(driver.mode(), std::uint8_t(DeviceMode::NotReady));
    QVERIFY(driver.toc().empty());
    QCOMPARE(driver.play(), int(AnalogDriver::NoDisc));
    QCOMPARE(driver.seek(2000), int(AnalogDriver::NoDisc));
    QCOMPARE(driver.pause(), int(AnalogDriver::NotPlaying));
    QCOMPARE(driver.resume(), int(AnalogDriver::NotPaused));
    QCOMPARE(driver.openDoor(), int(AnalogDriver::CannotEject));
    QCOMPARE(driver.close(), 0);
}

void TestAnalogDriver::openFailureReachesThePlayer()
{
    TMediaPlayer player(std::make_unique<AnalogDriver>("/nonexistent/zeltrix-cd"));
    try {
        player.Open();
        QFAIL("Open succeeded");
    } catch (const EMCIDeviceError& error) {
        QCOMPARE(error.message(), "The CD drive \"/nonexistent/zeltrix-cd\" does not exist");
    }
    QCOMPARE(player.DeviceID(), std::uint16_t(0));
}

void TestAnalogDriver::firstCdDriveIsEmptyOrExists()
{
    const QString drive = firstCdDrive();
    QVERIFY2(drive.isEmpty() || QFileInfo::exists(drive), qPrintable(drive));
}

void TestAnalogDriver::aDriveIsWaitedForUntilItIsPluggedIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no drive listed") << QString();
    QTest::newRow("a device node not there yet") << QStringLiteral("/dev/sr0");
}

// No drive when the player starts: the driver opens without a disc and tells nothing, neither
// then nor while it waits; a drive plugged in later shows its disc within the two looks that
// follow.
void TestAnalogDriver::aDriveIsWaitedForUntilItIsPluggedIn()
{
    QFETCH(QString, path);
    FakeDrive drive;
    drive.insertDisc(m_albumOne);
    drive.unplug();
    if (path.isEmpty() && !firstCdDrive().isEmpty())
        QSKIP("This machine has a CD drive of its own");
    AnalogDriver driver(path);
    QCOMPARE(driver.open(), 0);
    const double since = FakeDrive::now();
    QCOMPARE(modeOf(driver), DeviceMode::NotReady);
    QVERIFY(driver.toc().empty());
    QCOMPARE(driver.takeFailure(), QString());
    QCOMPARE(driver.play(), int(AnalogDriver::NoDisc));

    drive.plugIn();
    QTRY_COMPARE_WITH_TIMEOUT(driver.discText(), kAlbumOne, 3000);
    QCOMPARE(modeOf(driver), DeviceMode::Stopped);
    QCOMPARE(driver.takeFailure(), QString());
    QCOMPARE(driver.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(drive.playState(), FakeDrive::PlayState::Playing, kTimeout);
    QVERIFY(drive.count(QStringLiteral("PLAY_AUDIO_MSF"), since) +
                drive.count(QStringLiteral("CDROMPLAYMSF"), since) >=
            1);
}

// Steps: play, pause, resume, stop, "seek:MS", and "reach:MS", which waits until the position
// has passed MS. After each command the driver shows its effect at once, and the simulated drive
// comes to show the same. `stand`: where a stopped drive stands in the end (-1: where the last
// command left it); for a playing or paused one, where it has got to at least.
void TestAnalogDriver::transportMovesTheDrive_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<DeviceMode>("mode");
    QTest::addColumn<int>("stand");
    QTest::newRow("play") << "play" << DeviceMode::Playing << 2000;
    QTest::newRow("pause") << "play reach:3000 pause" << DeviceMode::Paused << -1;
    QTest::newRow("resume") << "play pause resume" << DeviceMode::Playing << -1;
    QTest::newRow("stop keeps the position") << "play reach:3000 stop" << DeviceMode::Stopped << -1;
    QTest::newRow("seek while playing holds there")
        << "play seek:65000" << DeviceMode::Paused << 65000;
    QTest::newRow("seek while paused") << "play pause seek:125000" << DeviceMode::Paused << 125000;
    QTest::newRow("play from a sought position")
        << "seek:125000 play" << DeviceMode::Playing << 125000;
    QTest::newRow("seek to the end stops")
        << "play seek:182000" << DeviceMode::Stopped << kLeadOutMs;
    QTest::newRow("at the end nothing plays")
        << "seek:182000 play" << DeviceMode::Stopped << kLeadOutMs;
    QTest::newRow("played to the end") << "seek:180500 play" << DeviceMode::Stopped << kLeadOutMs;
}

void TestAnalogDriver::transportMovesTheDrive()
{
    QFETCH(QString, steps);
    QFETCH(DeviceMode, mode);
    QFETCH(int, stand);
    Rig rig;
    rig.drive.insertDisc(m_albumOne);
    QCOMPARE(rig.driver.open(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.driver.toc().trackCount(), 3, kTimeout);
    QCOMPARE(modeOf(rig.driver), DeviceMode::Stopped);
    QCOMPARE(rig.driver.position(), 2000);

    int left = 0; // where the last command left the driver
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        const QString name = step.section(QLatin1Char(':'), 0, 0);
        const int ms = step.section(QLatin1Char(':'), 1).toInt();
        if (name == QLatin1String("reach")) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.driver.position() >= ms, kTimeout);
            continue;
        }
        const QMap<QString, std::function<int()>> commands = {
            {QStringLiteral("play"), [&] { return rig.driver.play(); }},
            {QStringLiteral("pause"), [&] { return rig.driver.pause(); }},
            {QStringLiteral("resume"), [&] { return rig.driver.resume(); }},
            {QStringLiteral("stop"), [&] { return rig.driver.stop(); }},
            {QStringLiteral("seek"), [&] { return rig.driver.seek(ms); }},
        };
        QVERIFY2(commands.contains(name), qPrintable(step));
        QCOMPARE(commands[name](), 0);
        left = rig.driver.position();
        const DeviceMode shown = modeOf(rig.driver);
        QTRY_VERIFY2_WITH_TIMEOUT(driveShows(rig.drive, shown), qPrintable(step), kTimeout);
    }

    QTRY_COMPARE_WITH_TIMEOUT(modeOf(rig.driver), mode, kTimeout);
    switch (mode) {
    case DeviceMode::Playing:
        QVERIFY(rig.drive.playPosition() >= lsnOfMs(std::max(stand, 0)));
        QVERIFY(rig.driver.position() >= stand);
        break;
    case DeviceMode::Paused:
        // The drive's own position, once a subchannel read has brought it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.driver.position(),
                                  framesToMs(rig.drive.playPosition() + kLeadInFrames), kTimeout);
        QVERIFY(rig.drive.playPosition() >= lsnOfMs(std::max(stand, 0)));
        break;
    default: {
        // A stopped drive forgets where it was; the driver keeps it past the next read.
        const double since = FakeDrive::now();
        QTRY_VERIFY_WITH_TIMEOUT(rig.drive.count(QStringLiteral("CDROMSUBCHNL"), since) > 0,
                                 kTimeout);
        QCOMPARE(rig.driver.position(), stand >= 0 ? stand : left);
        break;
    }
    }

    // The disc plays on after the program ends.
    const FakeDrive::PlayState before = rig.drive.playState();
    const double closing = FakeDrive::now();
    QCOMPARE(rig.driver.close(), 0);
    QCOMPARE(rig.drive.count(QStringLiteral("CDROMSTOP"), closing), 0);
    if (before == FakeDrive::PlayState::Playing || before == FakeDrive::PlayState::Paused)
        QCOMPARE(rig.drive.playState(), before);
}

// What happens to the drive, what the driver shows then (and tells, once), and that it shows
// the first disc again, within seconds, once the drive has it back. `when`: before the driver
// opens, or while the first disc stands or plays.
void TestAnalogDriver::driveChangesShow_data()
{
    QTest::addColumn<DriveAction>("change");
    QTest::addColumn<DriveAction>("undo");
    QTest::addColumn<QString>("when");
    QTest::addColumn<DeviceMode>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("failure");
    const QString one = m_albumOne;
    const QString two = m_albumTwo;
    const DriveAction insertOne = [one](FakeDrive& d) { d.insertDisc(one); };
    const DriveAction swapBack = [one](FakeDrive& d) { d.clearTocOverride(), d.swapDisc(one); };
    const QString none;
    QTest::newRow("tray opened by hand while playing")
        << DriveAction(&FakeDrive::openTrayByHand) << DriveAction(&FakeDrive::closeTrayByHand)
        << "playing" << DeviceMode::Open << none << none;
    QTest::newRow("disc taken out") << DriveAction(&FakeDrive::removeDisc) << insertOne
                                    << "standing" << DeviceMode::NotReady << none << none;
    QTest::newRow("disc swapped") << DriveAction([two](FakeDrive& d) { d.swapDisc(two); })
                                  << swapBack << "playing" << DeviceMode::Stopped << kAlbumTwo.title
                                  << none;
    QTest::newRow("disc swapped quickly, with a unit attention")
        << DriveAction([two](FakeDrive& d) {
               d.setUnitAttentionAfterChange(true);
               d.swapDisc(two);
           })
        << swapBack << "playing" << DeviceMode::Stopped << kAlbumTwo.title << none;
    QTest::newRow("unplugged while playing")
        << DriveAction(&FakeDrive::unplug) << DriveAction(&FakeDrive::plugIn) << "playing"
        << DeviceMode::NotReady << none << "The drive /dev/sr0 is gone";
    QTest::newRow("held by another program")
        << DriveAction([](FakeDrive& d) { d.setBusy(2); })
        << DriveAction([](FakeDrive& d) { d.setBusy(0); }) << "before open" << DeviceMode::NotReady
        << none << "The drive /dev/sr0 is in use by another program";
    QTest::newRow("a table that cannot be played")
        << DriveAction([one](FakeDrive& d) {
               d.setTocOverride(1, {{0, false}, {0, false}}, 1000); // two tracks at one place
               d.swapDisc(one);
           })
        << swapBack << "standing" << DeviceMode::NotReady << none
        << "The disc in the drive /dev/sr0 has a table of contents that cannot be played";
}

void TestAnalogDriver::driveChangesShow()
{
    QFETCH(DriveAction, change);
    QFETCH(DriveAction, undo);
    QFETCH(QString, when);
    QFETCH(DeviceMode, mode);
    QFETCH(QString, title);
    QFETCH(QString, failure);
    Rig rig;
    FakeDrive& drive = rig.drive;
    AnalogDriver& driver = rig.driver;
    drive.insertDisc(m_albumOne);
    const auto showsAlbumOne = [&] {
        return modeOf(driver) == DeviceMode::Stopped && driver.toc().trackCount() == 3 &&
               driver.discText() == kAlbumOne && driver.position() == 2000;
    };

    if (when == QLatin1String("before open")) {
        change(drive);
        QCOMPARE(driver.open(), 0);
    } else {
        QCOMPARE(driver.open(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(showsAlbumOne(), kTimeout);
        if (when == QLatin1String("playing")) {
            QCOMPARE(driver.play(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(drive.playState(), FakeDrive::PlayState::Playing, kTimeout);
        }
        change(drive);
    }
    Told told;
    const auto shown = [&] {
        told.take(driver);
        return modeOf(driver) == mode && driver.discText().title == title &&
               driver.toc().empty() == title.isEmpty() &&
               (failure.isEmpty() || !told.lines.isEmpty());
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), kTimeout);
    QCOMPARE(told.lines, failure.isEmpty() ? QStringList() : QStringList{failure});

    if (title.isEmpty()) {
        // Waiting for the disc, the driver looks at the drive about once a second with a few
        // commands, and none on a descriptor that died. Rates are by the log's own clock: a slow
        // machine only makes them lower.
        const double since = FakeDrive::now();
        QTRY_VERIFY_WITH_TIMEOUT(looksSince(drive, since).size() >= 4, kTimeout);
        const QList<double> looks = looksSince(drive, since);
        const double span = looks.last() - looks.first();
        int commands = 0;
        for (const FakeDrive::LogEntry& entry : drive.log()) {
            commands += entry.start >= looks.first() && entry.start <= looks.last();
            QVERIFY2(entry.start < since || !entry.result.contains(QLatin1String("ENODEV")),
                     qPrintable(entry.command));
        }
        const QString counted = QStringLiteral("%1 looks, %2 commands in %3 s")
                                    .arg(looks.size())
                                    .arg(commands)
                                    .arg(span);
        QVERIFY2(looks.size() - 1 <= kLooksPerSecond * span, qPrintable(counted));
        QVERIFY2(commands <= kCommandsPerLook * looks.size(), qPrintable(counted));
    }

    undo(drive);
    QTRY_VERIFY_WITH_TIMEOUT(showsAlbumOne(), kTimeout);
    told.take(driver);
    QCOMPARE(told.lines.size(), int(!failure.isEmpty())); // told once
}

void TestAnalogDriver::discTextComesThrough_data()
{
    QTest::addColumn<int>("spinUpMs");
    QTest::addColumn<bool>("unitAttention");
    QTest::newRow("ready at once") << 0 << false;
    QTest::newRow("spinning up") << 3000 << false;
    QTest::newRow("unit attention after the change") << 0 << true;
    QTest::newRow("spinning up, then a unit attention") << 3000 << true;
}

void TestAnalogDriver::discTextComesThrough()
{
    QFETCH(int, spinUpMs);
    QFETCH(bool, unitAttention);
    Rig rig;
    rig.drive.setSpinUpMs(spinUpMs);
    rig.drive.setUnitAttentionAfterChange(unitAttention);
    QCOMPARE(rig.driver.open(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.drive.count(QStringLiteral("TEST_UNIT_READY")) > 0, true,
                              kTimeout);
    rig.drive.insertDisc(m_albumOne);
    QTRY_COMPARE_WITH_TIMEOUT(rig.driver.discText(), kAlbumOne, kTimeout);
    QCOMPARE(rig.driver.toc().trackCount(), 3);
    QCOMPARE(rig.driver.toc().leadOutFrame, msToFrames(kLeadOutMs));
    QCOMPARE(modeOf(rig.driver), DeviceMode::Stopped);
    QCOMPARE(rig.driver.takeFailure(), QString());
}

// A disc that starts with data plays from its first audio track, through the drive's own
// output; the data track itself is refused, as a drive refuses it.
void TestAnalogDriver::aDataTrackIsRefusedAndTheAudioPlays()
{
    Rig rig;
    rig.drive.insertDisc(m_dataDisc);
    QCOMPARE(rig.driver.open(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.driver.toc().trackCount(), 2, kTimeout);
    const int dataStart = framesToMs(rig.driver.toc().tracks[0].startFrame);
    const int audioStart = framesToMs(rig.driver.toc().tracks[1].startFrame);
    QCOMPARE(rig.driver.position(), audioStart);
    QCOMPARE(rig.driver.seek(dataStart + 1000), 0);
    QCOMPARE(rig.driver.play(), int(AnalogDriver::NotAudio));
    QCOMPARE(modeOf(rig.driver), DeviceMode::Stopped);
    QCOMPARE(rig.driver.seek(audioStart), 0);
    QCOMPARE(rig.driver.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.drive.playState(), FakeDrive::PlayState::Playing, kTimeout);
    QVERIFY(rig.drive.playPosition() >= msToFrames(audioStart) - kLeadInFrames);
    QVERIFY(rig.driver.position() >= audioStart);
}

// Every call returns while the drive thread waits on the drive. The simulated drive does one
// command at a time, so a slow read from a handle of the test's own holds up every command the
// driver sends meanwhile; the drive's log then tells when the driver's held-up command began and
// ended, and each round of calls made in between returned without waiting for it.
void TestAnalogDriver::noCallWaitsOnTheDrive()
{
    Rig rig;
    FakeDrive& drive = rig.drive;
    AnalogDriver& driver = rig.driver;
    drive.insertDisc(m_albumOne);
    QCOMPARE(driver.open(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(driver.toc().trackCount(), 3, kTimeout);
    QCOMPARE(driver.play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(drive.playState(), FakeDrive::PlayState::Playing, kTimeout);

    // Every call of the driver's, the commands several times over.
    HeldUp calls;
    qint64 longestReopen = 0;
    heldUp(drive, kHoldMs, calls, [&] {
        (void)driver.mode();
        (void)driver.position();
        (void)driver.toc();
        (void)driver.discText();
        (void)driver.canEject();
        (void)driver.takeFailure();
        driver.play();
        driver.pause();
        driver.resume();
        driver.seek(65000);
        driver.stop();
        driver.play();
        driver.openDoor();
        driver.closeDoor();
        QElapsedTimer reopening; // as the player reopens the device at its first poll
        reopening.start();
        driver.close();
        driver.open();
        longestReopen = std::max(longestReopen, reopening.elapsed());
        return true;
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(longestReopen < 100, qPrintable(QString::number(longestReopen)));
    // The first command of the driver's that waited for the read: while it lasted, the drive
    // thread was held up.
    const auto held = std::find_if(calls.log.begin(), calls.log.end(), [&](const auto& e) {
        return e.command != QLatin1String("READ_CD") && e.start > calls.readStart &&
               e.start < calls.busyUntil && e.start + e.durationMs / 1000 >= calls.busyUntil;
    });
    QVERIFY2(held != calls.log.end(), qPrintable(calls.describe()));
    QVERIFY2(calls.within(held->start, held->start + held->durationMs / 1000) > 0,
             qPrintable(calls.describe()));
    // Carried out in order once the drive answers: the tray ends closed, the disc shown again.
    QTRY_VERIFY_WITH_TIMEOUT(!drive.trayOpen() && driver.toc().trackCount() == 3, kTimeout);

    // A driver opened meanwhile returns before the drive has answered it anything, and one
    // closed and ended while its thread waits on the drive does not wait for it either; its
    // thread lets go of the drive by itself once the drive answers.
    const int descriptors = drive.openDescriptors();
    int others = 0;
    qint64 longestEnd = 0;
    HeldUp opens;
    heldUp(drive, kHoldMs, opens, [&] {
        if (others++ == 5)
            return false;
        auto other = std::make_unique<AnalogDriver>(drive.devicePath());
        const bool opened = other->open() == 0 && other->toc().empty();
        QElapsedTimer ending;
        ending.start();
        other->close();
        other.reset();
        longestEnd = std::max(longestEnd, ending.elapsed());
        return opened;
    });
    QVERIFY2(opens.within(opens.readStart, opens.busyUntil) > 0, qPrintable(opens.describe()));
    QVERIFY2(longestEnd < 100, qPrintable(QString::number(longestEnd)));
    QTRY_COMPARE_WITH_TIMEOUT(drive.openDescriptors(), descriptors, kTimeout);
}

QTEST_GUILESS_MAIN(TestAnalogDriver)
#include "tst_analogdriver.moc"
