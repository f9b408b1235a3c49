// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch on a drive that is slow to fail: the digital driver plays through damaged stretches
// of a disc in the simulated drive (tests/fakedrive, preloaded by bench_drive.sh), which takes
// FAIL_MS (500 by default) to give up on each read that meets a damaged sector, as real drives do
// after their own retries. For each stretch it reports
//   silence        the silence heard, in seconds, and per second of damage
//   standstill     the longest time the position did not move while playing
//   eject          the time from Eject, given inside the stretch, to the tray opening
//   bench_scratch [DAMAGE]   (PULSE_SERVER set: the sound tests' private server; DAMAGE: one of
//                             the rows' names, to run that row alone)
#include "devices/DigitalDriver.h"
#include "devices/DriveSource.h"
#include "tests/drive/DriveReading.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/sound/SinkRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int TrackSeconds = 40;
constexpr int Tracks = 4;
using driveTest::Drive;
using driveTest::driveDriver;

// Never silent, and every sample tells where it lies: silence heard is silence played.
std::int16_t sampleAt(std::int64_t n, int channel)
{
    return std::int16_t(((n * (channel ? 7 : 13)) % 20000) - 10000) | 1;
}

bool writeDisc(const QString& dir, QString* cue)
{
    const std::int64_t samples = std::int64_t(Tracks) * TrackSeconds * AudioCd::SampleRate;
    QFile bin(dir + QStringLiteral("/disc.bin"));
    if (!bin.open(QIODevice::WriteOnly))
        return false;
    std::vector<std::int16_t> block;
    for (std::int64_t n = 0; n < samples; n += 44100) {
        block.clear();
        for (std::int64_t i = n; i < std::min(samples, n + 44100); ++i) {
            block.push_back(sampleAt(i, 0));
            block.push_back(sampleAt(i, 1));
        }
        const auto bytes = qint64(block.size() * sizeof(std::int16_t));
        if (bin.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes)
            return false;
    }
    QByteArray sheet = "FILE \"disc.bin\" BINARY\n";
    for (int t = 0; t < Tracks; ++t)
        sheet += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:00\n")
                     .arg(t + 1, 2, 10, QLatin1Char('0'))
                     .arg(t * TrackSeconds / 60, 2, 10, QLatin1Char('0'))
                     .arg(t * TrackSeconds % 60, 2, 10, QLatin1Char('0'))
                     .toUtf8();
    *cue = dir + QStringLiteral("/disc.cue");
    QFile file(*cue);
    return file.open(QIODevice::WriteOnly) && file.write(sheet) == sheet.size();
}

// Seconds of silence between the first and the last sound heard.
double silenceHeard(const std::vector<StereoSample>& heard)
{
    std::size_t first = 0, last = heard.size();
    while (first < heard.size() && heard[first][0] == 0 && heard[first][1] == 0)
        ++first;
    while (last > first && heard[last - 1][0] == 0 && heard[last - 1][1] == 0)
        --last;
    std::size_t silent = 0;
    for (std::size_t i = first; i < last; ++i)
        silent += heard[i][0] == 0 && heard[i][1] == 0;
    return double(silent) / AudioCd::SampleRate;
}

struct Figures
{
    double silence = 0;
    double standstill = 0;
    double eject = -1;
};

// Plays from ten seconds before a stretch of `sectors` damaged sectors at `lsn` until two seconds
// past it; with `eject`, opens the tray once the drive has failed a read in the stretch.
Figures run(FakeDrive& drive, const QString& dir, int lsn, int sectors, bool eject)
{
    Figures figures;
    drive.setBadSectors({{lsn, lsn + sectors - 1}});
    SinkRecorder recorder(dir + QStringLiteral("/sink.raw"));
    if (!recorder.start())
        throw std::runtime_error("parec does not record the test sink");
    auto driver = driveDriver();
    if (driver->open() != 0)
        throw std::runtime_error("the drive does not open");
    QElapsedTimer clock;
    clock.start();
    while (driver->toc().empty() && clock.elapsed() < 10000)
        QThread::msleep(10);
    const int from = framesToMs(kLeadInFrames + lsn) - 10000;
    const int until = framesToMs(kLeadInFrames + lsn + sectors) + 2000;
    driver->seek(from);
    driver->play();
    const double since = FakeDrive::now();
    int last = driver->position();
    qint64 movedAt = clock.elapsed();
    const qint64 deadline = clock.elapsed() + qint64(until - from) * 3 + 30000;
    while (clock.elapsed() < deadline) {
        const int now = driver->position();
        if (driver->mode() != std::uint8_t(DeviceMode::Playing) || now >= until)
            break;
        if (now != last) {
            // The first sound comes after the stream starts: a standstill counts from there.
            if (last != from)
                figures.standstill =
                    std::max(figures.standstill, double(clock.elapsed() - movedAt) / 1000);
            last = now;
            movedAt = clock.elapsed();
        }
        if (eject && figures.eject < 0 && drive.count(QStringLiteral("READ_CD"), since) > 0) {
            bool failed = false;
            for (const auto& entry : drive.log())
                failed =
                    failed || (entry.start >= since && entry.command == u"READ_CD" && !entry.ok());
            if (failed) {
                QThread::msleep(200); // the next probe is under way
                QElapsedTimer tray;
                tray.start();
                driver->openDoor();
                while (!drive.trayOpen() && tray.elapsed() < 30000)
                    QThread::usleep(500);
                figures.eject = double(tray.nsecsElapsed()) / 1e9;
                break;
            }
        }
        QThread::msleep(2);
    }
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "ended at %d (until %d), mode %d, after %lld ms\n", driver->position(),
                     until, int(driver->mode()), clock.elapsed());
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        QFile::copy(drive.logPath(), QStringLiteral("/tmp/x/log%1").arg(eject));
    driver->stop();
    recorder.stop();
    if (!eject)
        figures.silence = silenceHeard(recorder.samples());
    driver.reset();
    if (drive.trayOpen())
        drive.closeTrayByHand();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString cue;
    if (!dir.isValid() || !writeDisc(dir.path(), &cue)) {
        std::fprintf(stderr, "bench_scratch: cannot write the disc image\n");
        return 1;
    }
    FakeDrive drive(Drive);
    if (!drive.isValid()) {
        std::fprintf(stderr, "bench_scratch: the simulated drive is not preloaded\n");
        return 1;
    }
    drive.insertDisc(cue);
    drive.setMaxSpeed(48);
    const int failMs =
        qEnvironmentVariableIntValue("FAIL_MS") > 0 ? qEnvironmentVariableIntValue("FAIL_MS") : 500;
    drive.setFailMs(failMs);
    const int track2 = TrackSeconds * kFramesPerSecond;
    struct Case
    {
        const char* name;
        int lsn;
        int sectors;
    };
    const Case cases[] = {
        {"12 sectors", track2 + 20 * kFramesPerSecond, 12},
        {"200 sectors", track2 + 20 * kFramesPerSecond, 200},
        {"a whole track", track2 - 75, TrackSeconds * kFramesPerSecond + 150},
    };
    std::printf("a read that meets a damaged sector fails after %d ms\n", failMs);
    std::printf("%-16s %10s %12s %14s %16s %10s\n", "damage", "damage (s)", "silence (s)",
                "silence/damage", "standstill (s)", "eject (s)");
    try {
        for (const Case& c : cases) {
            if (argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String(c.name))
                continue;
            const double damage = double(c.sectors) / kFramesPerSecond;
            const Figures played = run(drive, dir.path(), c.lsn, c.sectors, false);
            const Figures ejected = run(drive, dir.path(), c.lsn, c.sectors, true);
            std::printf("%-16s %10.2f %12.2f %14.2f %16.2f %10.2f\n", c.name, damage,
                        played.silence, played.silence / damage, played.standstill, ejected.eject);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_scratch: %s\n", error.what());
        return 1;
    }
    return 0;
}
