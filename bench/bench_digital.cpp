// SPDX-License-Identifier: GPL-3.0-or-later
// The digital driver's cost while playing: CPU over a minute of playback into a null sink, the
// time a status read takes on the calling thread, and the delay from play() to sound.
//   bench_digital [seconds]      (60 by default)
// Without PULSE_SERVER it starts a private server with the sound tests' fixture script.

#include "devices/AudioSource.h"
#include "devices/DigitalDriver.h"
#include "tests/sound/SinkRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sys/resource.h>

namespace {

// A long disc whose audio is already in memory, like an image the page cache holds: the
// figures are the driver's own cost, not that of making up sound.
class LoopDisc : public AudioSource
{
public:
    static constexpr int Frames = 90 * kFramesPerSecond;

    LoopDisc() : m_second(std::size_t(kFramesPerSecond) * BytesPerFrame)
    {
        for (std::size_t i = 0; i < m_second.size(); ++i)
            m_second[i] = std::uint8_t((i * 7919) >> 3) | 1; // never silent
    }
    bool doorOpen() const override { return false; }
    DiscToc toc() const override
    {
        DiscToc toc;
        for (int track = 0; track < 9; ++track)
            toc.tracks.push_back({kLeadInFrames + track * Frames / 9, true});
        toc.leadOutFrame = kLeadInFrames + Frames;
        return toc;
    }
    int read(int frame, int count, std::uint8_t* out) override
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t offset = std::size_t((frame + i) % kFramesPerSecond) * BytesPerFrame;
            std::copy_n(m_second.data() + offset, BytesPerFrame,
                        out + std::size_t(i) * BytesPerFrame);
        }
        return count;
    }
    QString errorText() const override { return {}; }
    bool canEject() const override { return false; }
    bool eject() override { return false; }
    bool closeTray() override { return false; }

private:
    std::vector<std::uint8_t> m_second;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool hasSoundAfter(const QString& path, qint64 from)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return false;
    const QByteArray data = file.readAll();
    return std::any_of(data.begin(), data.end(), [](char c) { return c != 0; });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    QTemporaryDir dir;
    const QString fixture = QStringLiteral(ZELTRIX_PULSE_FIXTURE);
    const bool ownServer = qEnvironmentVariableIsEmpty("PULSE_SERVER");
    if (ownServer) {
        const QString serverDir = dir.filePath("server");
        if (QProcess::execute(fixture, {"start", serverDir}) != 0) {
            std::fprintf(stderr, "could not start a private sound server\n");
            return 1;
        }
        qputenv("PULSE_SERVER", ("unix:" + serverDir + "/run/native").toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", (serverDir + "/client.conf").toLocal8Bit());
        qputenv("HOME", (serverDir + "/home").toLocal8Bit());
    }

    DigitalDriver driver([] { return std::make_unique<LoopDisc>(); });
    if (driver.open() != 0)
        return 1;
    const int start = driver.position();

    // Play to sound: by the driver's own latency-corrected position, then at the sink's monitor
    // (recording it lowers the sink's latency, so the first figure is the one without).
    std::vector<double> toPosition;
    std::vector<double> toSink;
    SinkRecorder recorder(dir.filePath("sink.raw"));
    for (int run = 0; run < 20; ++run) {
        const bool recording = run >= 10;
        if (run == 10 && !recorder.start()) {
            std::fprintf(stderr, "could not record the sink\n");
            return 1;
        }
        driver.stop();
        driver.seek(start);
        QThread::msleep(300);
        const qint64 recorded = recording ? recorder.bytes() : 0;
        QElapsedTimer timer;
        timer.start();
        if (int error = driver.play()) {
            std::fprintf(stderr, "play: %s\n", qPrintable(driver.errorText(error)));
            return 1;
        }
        while (timer.elapsed() < 2000) {
            if (!recording && driver.position() > start)
                break;
            if (recording && hasSoundAfter(recorder.filePath(), recorded))
                break;
            QThread::usleep(200);
        }
        (recording ? toSink : toPosition).push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    recorder.stop();
    driver.stop();
    driver.seek(start);

    // CPU while playing, with the status reads of a 200 ms poll.
    driver.play();
    QThread::msleep(500);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) {
        (void)driver.mode();
        (void)driver.position();
        QThread::msleep(200);
    }
    const double cpuPercent =
        100.0 * (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);

    // A status read on this (the UI) thread while the driver plays.
    const int reads = 20000;
    QElapsedTimer readTimer;
    readTimer.start();
    volatile int sink = 0; // keeps the reads from being optimised away
    for (int i = 0; i < reads; ++i)
        sink = sink + driver.mode() + driver.position();
    const double readUs = double(readTimer.nsecsElapsed()) / 1e3 / reads;
    const bool stillPlaying = driver.mode() == std::uint8_t(DeviceMode::Playing);
    driver.stop();

    std::printf("CPU while playing (%d s): %.2f %% of one core%s\n", seconds, cpuPercent,
                stillPlaying ? "" : " (playback stopped early!)");
    std::printf("status read mode()+position(): %.2f us average over %d reads\n", readUs, reads);
    std::printf("play() to sound, driver position: median %.1f ms, max %.1f ms\n",
                median(toPosition), *std::max_element(toPosition.begin(), toPosition.end()));
    std::printf("play() to sound, sink monitor:    median %.1f ms, max %.1f ms\n", median(toSink),
                *std::max_element(toSink.begin(), toSink.end()));

    if (ownServer)
        QProcess::execute(fixture, {"stop", dir.filePath("server")});
    return 0;
}
