// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DigitalDriver.h"
#include "player/DiscImage.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/ToneDisc.h"
#include "tests/support/ToneImage.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::int64_t sampleAt(int ms)
{
    return (std::int64_t(ms) * 441 + 9) / 10;
}

double samplesToMs(std::int64_t samples)
{
    return double(samples) * 1000.0 / 44100.0;
}

int trackStartMs(int track)
{
    return framesToMs(ToneDisc::trackStartFrame(track));
}

const int LeadOutMs = trackStartMs(4);
const int Playing = int(DeviceMode::Playing);
const int Stopped = int(DeviceMode::Stopped);
const int Paused = int(DeviceMode::Paused);

// A socket that takes connections into its backlog and never answers: a hung sound server.
class SilentServer
{
public:
    explicit SilentServer(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(),
                    std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
    }
    ~SilentServer() { ::close(m_fd); }

private:
    int m_fd = -1;
};

} // namespace

class DigitalDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutServer_data();
    void withoutServer();
    void doorEmptiesAndRestoresTheDisc();
    void seekStaysOnTheDisc();
    void reopeningKeepsTheSource();
    void volumeStaysWithinTheMixersRange_data();
    void volumeStaysWithinTheMixersRange();

    void playsGaplessAndBitExactAcrossTracks();
    void positionIsTheSampleBeingHeard();
    void pauseHoldsThePositionAndLosesNothing();
    void seekLandsWhereAsked_data();
    void seekLandsWhereAsked();
    void playsToTheEndOfTheDisc();
    void playsTheSilenceBeforeTrackOne();
    void readErrorStopsWithItsReason();
    void serverGoneWaitsAndTellsOnce();
    void serverBackPlaysOn_data();
    void serverBackPlaysOn();
    void hungServerNeverHoldsACommand();
    void changedImageIsToldOnceAndReloadsBehindTheDoor();
    void dataFirstDiscMakesNoSound();
    void burstIsHeardWhereTheDeviceStands_data();
    void burstIsHeardWhereTheDeviceStands();
    void seekCutsABurstShort();

private:
    void makeDriver(std::function<void(ToneDisc&)> prepare = {});
    // Starts the disc on `server` and kills the server once the disc is heard; the driver tells
    // the loss.
    void playThenKill(PrivateSoundServer& server);
    bool startRecording();

    std::unique_ptr<DigitalDriver> m_driver;
    ToneDisc* m_disc = nullptr;
    int m_sourcesOpened = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SinkRecorder> m_recorder;
};

void DigitalDriverTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void DigitalDriverTest::cleanup()
{
    m_driver.reset();
    m_recorder.reset();
    m_dir.reset();
}

void DigitalDriverTest::makeDriver(std::function<void(ToneDisc&)> prepare)
{
    m_driver = std::make_unique<DigitalDriver>(
        [this, prepare] {
            auto disc = std::make_unique<ToneDisc>();
            if (prepare)
                prepare(*disc);
            m_disc = disc.get();
            ++m_sourcesOpened;
            return disc;
        },
        QStringLiteral("tone disc"));
    QCOMPARE(m_driver->open(), 0);
}

void DigitalDriverTest::volumeStaysWithinTheMixersRange_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("kept");
    const double loudest = 99957.0 / 65536.0; // the mixer's highest, +11 dB
    QTest::newRow("half") << 0.5 << 0.5;
    QTest::newRow("below silence") << -2.0 << 0.0;
    QTest::newRow("100 meant as 100 %") << 100.0 << loudest;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
}

// The volume is kept for every stream that follows: it is kept within what the sound server's
// own mixer offers, wherever it comes from.
void DigitalDriverTest::volumeStaysWithinTheMixersRange()
{
    QFETCH(double, asked);
    makeDriver();
    m_driver->setVolume(asked);
    QTEST(m_driver->volume(), "kept");
}

bool DigitalDriverTest::startRecording()
{
    m_recorder = std::make_unique<SinkRecorder>(m_dir->filePath("sink.raw"));
    return m_recorder->start();
}

void DigitalDriverTest::withoutServer_data()
{
    QTest::addColumn<bool>("hungServer");
    QTest::newRow("no server at the address") << false;
    QTest::newRow("server that never answers") << true;
}

void DigitalDriverTest::withoutServer()
{
    QFETCH(bool, hungServer);
    const QString socket = m_dir->filePath("native");
    std::unique_ptr<SilentServer> silent;
    if (hungServer)
        silent = std::make_unique<SilentServer>(socket);
    ServerOverride server("unix:" + socket.toLocal8Bit());

    makeDriver();
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->toc().trackCount(), 3);
    QCOMPARE(m_driver->position(), trackStartMs(1));

    QElapsedTimer timer;
    timer.start();
    const int error = m_driver->play();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(error, int(DigitalDriver::ServerUnreachable));
    QVERIFY(m_driver->errorText(error).contains("sound server"));
    QVERIFY(m_driver->takeFailure().contains("No sound server"));
    // The disc plays once a server answers; until then nothing moves.
    QCOMPARE(int(m_driver->mode()), Playing);
    QCOMPARE(m_driver->position(), trackStartMs(1));
    QCOMPARE(m_driver->play(), 0);
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QCOMPARE(m_driver->takeFailure(), QString()); // once for the whole outage
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(int(m_driver->mode()), Stopped);

    timer.restart(); // a scan's cue does not wait for the server at all
    QCOMPARE(m_driver->playBurst(200), 0);
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(m_driver->mode()), Stopped);
}

void DigitalDriverTest::doorEmptiesAndRestoresTheDisc()
{
    makeDriver();
    QVERIFY(m_driver->canEject());
    QCOMPARE(m_driver->openDoor(), 0);
    QCOMPARE(int(m_driver->mode()), int(DeviceMode::Open));
    QVERIFY(m_driver->toc().empty());
    QCOMPARE(m_driver->play(), int(DigitalDriver::NoDisc));

    QCOMPARE(m_driver->closeDoor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 3000);
    QCOMPARE(m_driver->toc().trackCount(), 3);
    QCOMPARE(m_driver->position(), trackStartMs(1));
}

void DigitalDriverTest::seekStaysOnTheDisc()
{
    makeDriver();
    QCOMPARE(m_driver->seek(-5), 0); // the silence before track 1 belongs to the disc
    QCOMPARE(m_driver->position(), 0);
    QCOMPARE(m_driver->seek(5123), 0);
    QCOMPARE(m_driver->position(), 5123);
    QCOMPARE(m_driver->seek(LeadOutMs + 1000), int(DigitalDriver::OutOfRange));
    QCOMPARE(m_driver->position(), 5123);
    QCOMPARE(m_driver->pause(), int(DigitalDriver::NotPlaying));
    QCOMPARE(m_driver->resume(), int(DigitalDriver::NotPaused));

    QCOMPARE(m_driver->seek(LeadOutMs), 0);
    QCOMPARE(m_driver->play(), 0); // nothing left to play: stays stopped at the end
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->position(), LeadOutMs);
}

void DigitalDriverTest::reopeningKeepsTheSource()
{
    m_sourcesOpened = 0;
    makeDriver();
    QCOMPARE(m_driver->seek(5123), 0);
    QCOMPARE(m_driver->close(), 0);
    QCOMPARE(m_driver->open(), 0);
    QCOMPARE(m_sourcesOpened, 1);
    QCOMPARE(m_driver->position(), 5123);
    QCOMPARE(m_driver->deviceName(), QStringLiteral("tone disc"));

    DigitalDriver nothing([] { return std::unique_ptr<AudioSource>(); });
    QCOMPARE(nothing.open(), int(DigitalDriver::SourceUnavailable));
    QCOMPARE(int(nothing.mode()), int(DeviceMode::NotReady));
    QVERIFY(nothing.toc().empty());
    QCOMPARE(nothing.play(), int(DigitalDriver::SourceUnavailable));
    QVERIFY(!nothing.errorText(DigitalDriver::SourceUnavailable).isEmpty());
}

void DigitalDriverTest::playsGaplessAndBitExactAcrossTracks()
{
    makeDriver();
    QVERIFY(startRecording());
    QCOMPARE(m_driver->seek(trackStartMs(2)), 0);
    QCOMPARE(m_driver->play(), 0);
    QCOMPARE(int(m_driver->mode()), Playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() >= trackStartMs(3) + 700, 8000);
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(int(m_driver->mode()), Stopped);
    m_recorder->stop();

    const auto rec = m_recorder->samples();
    const DiscMatch heard = matchDisc(rec, sampleAt(trackStartMs(2)));
    QCOMPARE(heard.firstSample, sampleAt(trackStartMs(2)));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QVERIFY(heard.firstSample + heard.count > sampleAt(trackStartMs(3) + 500));

    const std::int64_t intoTrack3 = sampleAt(trackStartMs(3)) - heard.firstSample;
    QVERIFY(qAbs(leftToneHz(rec, heard.firstIndex + 4410, 44100) - ToneDisc::toneHz(2)) < 3);
    QVERIFY(qAbs(leftToneHz(rec, heard.firstIndex + intoTrack3 + 441, 17640) -
                 ToneDisc::toneHz(3)) < 3);
}

void DigitalDriverTest::positionIsTheSampleBeingHeard()
{
    makeDriver();
    QVERIFY(startRecording());
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 300, 5000);

    struct Reading
    {
        int positionMs;
        qint64 recordedBytes;
    };
    std::vector<Reading> readings;
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(150);
        readings.push_back({m_driver->position(), m_recorder->bytes()});
    }
    m_driver->stop();
    m_recorder->stop();

    const auto rec = m_recorder->samples();
    double worstMs = 0;
    for (const Reading& reading : readings) {
        const std::int64_t last = reading.recordedBytes / 4 - 1;
        QVERIFY(last < std::int64_t(rec.size()));
        const std::int64_t heard =
            discSampleOf(rec[std::size_t(last)], sampleAt(reading.positionMs));
        const double offMs = samplesToMs(heard) - reading.positionMs;
        worstMs = qMax(worstMs, qAbs(offMs));
        QVERIFY2(qAbs(offMs) <= 40, qPrintable(QStringLiteral("position %1 ms, sink at %2 ms")
                                                   .arg(reading.positionMs)
                                                   .arg(samplesToMs(heard))));
    }
    qDebug("position and sink agree within %.1f ms", worstMs);
}

void DigitalDriverTest::pauseHoldsThePositionAndLosesNothing()
{
    makeDriver();
    QVERIFY(startRecording());
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 500, 5000);

    QCOMPARE(m_driver->pause(), 0);
    QCOMPARE(int(m_driver->mode()), Paused);
    const int pausedAt = m_driver->position();
    // Longer than a playing stream may stay silent before the server counts as hung: a paused
    // one stays paused.
    QTest::qWait(2600);
    QCOMPARE(m_driver->position(), pausedAt);
    QCOMPARE(m_driver->pause(), 0); // already paused: nothing changes
    QCOMPARE(int(m_driver->mode()), Paused);
    QCOMPARE(m_driver->takeFailure(), QString());

    QCOMPARE(m_driver->resume(), 0);
    QCOMPARE(int(m_driver->mode()), Playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > pausedAt + 400, 5000);
    m_driver->stop();
    m_recorder->stop();

    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(trackStartMs(1)));
    QCOMPARE(heard.firstSample, sampleAt(trackStartMs(1)));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 1);
    QVERIFY2(qAbs(samplesToMs(heard.gapAtSample.front()) - pausedAt) <= 40,
             qPrintable(QStringLiteral("paused at %1 ms, sound resumed at %2 ms")
                            .arg(pausedAt)
                            .arg(samplesToMs(heard.gapAtSample.front()))));
}

void DigitalDriverTest::seekLandsWhereAsked_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("stopped") << Stopped << Stopped;
    QTest::newRow("playing: stands there") << Playing << Stopped;
    QTest::newRow("paused: stays paused") << Paused << Paused;
}

void DigitalDriverTest::seekLandsWhereAsked()
{
    QFETCH(int, before);
    QFETCH(int, after);
    const int target = 5123;
    makeDriver();
    if (before != Stopped) {
        QCOMPARE(m_driver->play(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
    }
    if (before == Paused)
        QCOMPARE(m_driver->pause(), 0);

    QCOMPARE(m_driver->seek(target), 0);
    QCOMPARE(int(m_driver->mode()), after);
    QCOMPARE(m_driver->position(), target);
    QTest::qWait(200);
    QCOMPARE(m_driver->position(), target); // does not play on by itself

    QVERIFY(startRecording());
    QCOMPARE(after == Paused ? m_driver->resume() : m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > target + 300, 5000);
    QVERIFY(m_driver->position() < target + 3000);
    m_driver->stop();
    m_recorder->stop();

    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(target));
    QCOMPARE(heard.firstSample, sampleAt(target));
    QCOMPARE(heard.mismatchAt, -1);
}

void DigitalDriverTest::playsToTheEndOfTheDisc()
{
    makeDriver();
    QVERIFY(startRecording());
    const int from = LeadOutMs - 600;
    QCOMPARE(m_driver->seek(from), 0);
    QCOMPARE(m_driver->play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->position(), LeadOutMs);
    QCOMPARE(m_driver->lastError(), 0);
    QTest::qWait(100);
    m_recorder->stop();

    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(from));
    QCOMPARE(heard.firstSample, sampleAt(from));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QCOMPARE(heard.firstSample + heard.count, sampleAt(LeadOutMs));
}

void DigitalDriverTest::playsTheSilenceBeforeTrackOne()
{
    makeDriver();
    QVERIFY(startRecording());
    QCOMPARE(m_driver->seek(0), 0);
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > 500, 5000);
    QVERIFY(m_driver->position() < trackStartMs(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 300, 5000);
    m_driver->stop();
    m_recorder->stop();

    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(trackStartMs(1)));
    QCOMPARE(heard.firstSample, sampleAt(trackStartMs(1)));
    QCOMPARE(heard.mismatchAt, -1);
}

void DigitalDriverTest::readErrorStopsWithItsReason()
{
    makeDriver();
    m_disc->failFromFrame(ToneDisc::trackStartFrame(1) + 60);
    QCOMPARE(m_driver->play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ReadFailed));
    QVERIFY(m_driver->errorText(m_driver->lastError()).contains("the image file is gone"));
    const int stoppedAt = m_driver->position();
    QVERIFY(stoppedAt >= trackStartMs(1) &&
            stoppedAt <= framesToMs(ToneDisc::trackStartFrame(1) + 60));

    // Told once: playing again meets the same error and says nothing more.
    QVERIFY(m_driver->takeFailure().contains("the image file is gone"));
    QCOMPARE(m_driver->play(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ReadFailed));
    QCOMPARE(m_driver->takeFailure(), QString());
}

void DigitalDriverTest::playThenKill(PrivateSoundServer& server)
{
    QVERIFY(server.started());
    makeDriver();
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
    QVERIFY(server.kill());
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->lastError(), int(DigitalDriver::ServerLost), 5000);
}

// The loss is told once; the disc still plays, standing where the sound stopped, and a Play
// after a Stop says once that no server answers.
void DigitalDriverTest::serverGoneWaitsAndTellsOnce()
{
    PrivateSoundServer server(m_dir->filePath("server"));
    playThenKill(server);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_driver->errorText(m_driver->lastError()).contains("sound server"));
    QCOMPARE(int(m_driver->mode()), Playing);
    const int stood = m_driver->position();
    QVERIFY(stood > trackStartMs(1));
    QVERIFY(m_driver->takeFailure().contains("sound server"));
    QCOMPARE(m_driver->play(), 0); // playing already
    QCOMPARE(m_driver->takeFailure(), QString());
    QCOMPARE(m_driver->position(), stood);

    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->position(), stood);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(m_driver->takeFailure().contains("No sound server"));
    QCOMPARE(m_driver->stop(), 0);
    QCOMPARE(m_driver->play(), int(DigitalDriver::ServerUnreachable));
    QCOMPARE(m_driver->takeFailure(), QString());
}

void DigitalDriverTest::serverBackPlaysOn_data()
{
    QTest::addColumn<bool>("soughtMeanwhile");
    QTest::newRow("by itself, from where the sound stopped") << false;
    QTest::newRow("stopped and sought meanwhile, at the next play") << true;
}

// A new server at the same address: the driver finds it by itself, and the disc is heard again
// bit-exact, from where it stands.
void DigitalDriverTest::serverBackPlaysOn()
{
    QFETCH(bool, soughtMeanwhile);
    PrivateSoundServer server(m_dir->filePath("server"));
    playThenKill(server);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_driver->takeFailure().contains("sound server"));
    int from = m_driver->position();
    if (soughtMeanwhile) {
        QCOMPARE(m_driver->stop(), 0);
        from = trackStartMs(2);
        QCOMPARE(m_driver->seek(from), 0);
    }

    // The recorder listens before the driver can find the server, so the first sound is heard.
    m_recorder =
        std::make_unique<SinkRecorder>(m_dir->filePath("sink.raw"), server.controlAddress());
    QVERIFY(server.restartListenedBy(*m_recorder));
    if (soughtMeanwhile)
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->play(), 0, 5000);
    QCOMPARE(int(m_driver->mode()), Playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > from + 500, 5000);
    m_driver->stop();
    m_recorder->stop();
    m_driver->takeFailure(); // a Play before the server was back may have said so

    // Where the sound stopped is known to the millisecond the position gives.
    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(from));
    QVERIFY2(std::abs(heard.firstSample - sampleAt(from)) < 44100 / 1000 + 1,
             qPrintable(QString::number(heard.firstSample - sampleAt(from))));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QVERIFY(heard.count > 44100 / 2);
    m_recorder.reset();
}

// A server that stops answering (SIGSTOP) must not freeze the caller: each command returns
// within a fraction of a second, and the failure is told once.
void DigitalDriverTest::hungServerNeverHoldsACommand()
{
    const QString serverDir = m_dir->filePath("server");
    PrivateSoundServer server(serverDir);
    QVERIFY(server.started());
    QFile pidFile(serverDir + "/run/pulse/pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t serverPid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(serverPid > 0);

    makeDriver();
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
    QCOMPARE(::kill(serverPid, SIGSTOP), 0);

    QElapsedTimer timer;
    auto quick = [&timer] { return timer.elapsed() < 1000; };
    timer.start();
    QCOMPARE(m_driver->pause(), int(DigitalDriver::ServerHung));
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(m_driver->mode()), Stopped);
    QVERIFY(m_driver->takeFailure().contains("does not answer"));

    timer.restart();
    QCOMPARE(m_driver->play(), 0); // the server takes the stream but never plays it
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(int(m_driver->mode()), Stopped, 5000);
    QCOMPARE(m_driver->lastError(), int(DigitalDriver::ServerHung));
    QCOMPARE(m_driver->takeFailure(), QString()); // told already
    timer.restart();
    QCOMPARE(m_driver->seek(trackStartMs(2)), 0);
    QCOMPARE(m_driver->stop(), 0);
    QVERIFY2(quick(), qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(::kill(serverPid, SIGCONT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->play(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(2) + 200, 5000);
    m_driver->stop();
}

// The image's data file shortened while it plays: one failure; eject and close read the image
// again, so the shorter disc loads, and so does the whole one put back behind the door.
void DigitalDriverTest::changedImageIsToldOnceAndReloadsBehindTheDoor()
{
    QString cuePath;
    QVERIFY(writeToneImage(m_dir->path(), 3, &cuePath));
    DigitalDriver driver([cuePath]() -> std::unique_ptr<AudioSource> {
        QString error;
        auto image = DiscImage::open(cuePath, &error);
        if (!image)
            throw std::runtime_error(error.toStdString());
        return image;
    });
    QCOMPARE(driver.open(), 0);
    QCOMPARE(driver.toc().leadOutFrame, ToneDisc::trackStartFrame(4));

    QCOMPARE(driver.play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(driver.position() > trackStartMs(1) + 100, 5000);
    // Past what the reader has read ahead (two seconds), inside track 3.
    const int keptFrames = 2 * ToneDisc::TrackFrames + 60;
    QFile bin(m_dir->filePath("tone.bin"));
    QVERIFY(bin.resize(qint64(keptFrames) * AudioSource::BytesPerFrame));
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 8000);
    QCOMPARE(driver.lastError(), int(DigitalDriver::ReadFailed));
    const QString told = driver.takeFailure();
    QVERIFY2(told.contains("has become shorter"), qPrintable(told));
    QVERIFY(driver.position() > trackStartMs(2));

    QCOMPARE(driver.play(), 0); // the same error again is not told again
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 5000);
    QCOMPARE(driver.takeFailure(), QString());

    QCOMPARE(driver.openDoor(), 0);
    QCOMPARE(int(driver.mode()), int(DeviceMode::Open));
    QCOMPARE(driver.closeDoor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(driver.mode()), Stopped, 3000);
    QCOMPARE(driver.toc().leadOutFrame, kLeadInFrames + keptFrames);

    QCOMPARE(driver.openDoor(), 0);
    QString again;
    QVERIFY(QFile::remove(m_dir->filePath("tone.bin")));
    QVERIFY(writeToneImage(m_dir->path(), 3, &again));
    QCOMPARE(driver.closeDoor(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(driver.toc().leadOutFrame, ToneDisc::trackStartFrame(4), 3000);
    QCOMPARE(int(driver.mode()), Stopped);
    QCOMPARE(driver.position(), trackStartMs(1));
    QCOMPARE(driver.takeFailure(), QString());
}

void DigitalDriverTest::dataFirstDiscMakesNoSound()
{
    makeDriver([](ToneDisc& disc) { disc.setFirstTrackData(true); });
    QCOMPARE(m_driver->toc().trackCount(), 3);
    QCOMPARE(m_driver->play(), int(DigitalDriver::NotAudio));
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->seek(trackStartMs(2)), 0);
    QCOMPARE(m_driver->play(), int(DigitalDriver::NotAudio));
    QCOMPARE(int(m_driver->mode()), Stopped);
}

void DigitalDriverTest::burstIsHeardWhereTheDeviceStands_data()
{
    QTest::addColumn<int>("standing");
    QTest::newRow("stopped") << Stopped;
    QTest::newRow("paused, then sought") << Paused;
}

void DigitalDriverTest::burstIsHeardWhereTheDeviceStands()
{
    QFETCH(int, standing);
    makeDriver();
    if (standing == Paused) {
        QCOMPARE(m_driver->play(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 200, 5000);
        QCOMPARE(m_driver->pause(), 0);
    }
    const int target = trackStartMs(2) + 250;
    QCOMPARE(m_driver->seek(target), 0);
    QVERIFY(startRecording());
    QCOMPARE(m_driver->playBurst(300), 0);
    QCOMPARE(int(m_driver->mode()), standing);
    QCOMPARE(m_driver->position(), target);
    QTest::qWait(700); // heard by now
    QCOMPARE(int(m_driver->mode()), standing);
    QCOMPARE(m_driver->position(), target);
    m_recorder->stop();

    const auto rec = m_recorder->samples();
    const DiscMatch heard = matchDisc(rec, sampleAt(target));
    QCOMPARE(heard.firstSample, sampleAt(target));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QCOMPARE(heard.count, sampleAt(300));
    QVERIFY(qAbs(leftToneHz(rec, heard.firstIndex, heard.count) - ToneDisc::toneHz(2)) < 3);

    // Playing starts where the device stands, not where the burst ended (300 ms on); the
    // server may already have begun to play by the time the position is read.
    QCOMPARE(standing == Paused ? m_driver->resume() : m_driver->play(), 0);
    const int started = m_driver->position();
    QVERIFY2(started >= target && started < target + 100, qPrintable(QString::number(started)));
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > target + 100, 5000);
    QVERIFY(m_driver->position() < target + 300);
    m_driver->stop();
}

void DigitalDriverTest::seekCutsABurstShort()
{
    makeDriver();
    const int target = trackStartMs(1) + 100;
    QVERIFY(startRecording());
    QCOMPARE(m_driver->seek(target), 0);
    QCOMPARE(m_driver->playBurst(3000), 0);
    QTest::qWait(300);
    QCOMPARE(m_driver->seek(trackStartMs(3)), 0);
    QTest::qWait(500);
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->position(), trackStartMs(3));
    m_recorder->stop();

    const DiscMatch heard = matchDisc(m_recorder->samples(), sampleAt(target));
    QCOMPARE(heard.firstSample, sampleAt(target));
    QCOMPARE(heard.mismatchAt, -1);
    QVERIFY2(heard.count > 0 && heard.count < sampleAt(1000),
             qPrintable(QStringLiteral("%1 ms heard").arg(samplesToMs(heard.count))));
}

QTEST_GUILESS_MAIN(DigitalDriverTest)
#include "tst_digitaldriver.moc"
