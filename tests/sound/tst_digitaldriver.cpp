// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DigitalDriver.h"
#include "player/DiscImage.h"
#include "tests/sound/MonitorTap.h"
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

// How closely a position can agree with what the sink plays: the sink takes sound up to twice
// its latency ahead of what it plays, so the server knows what plays now only to that; a
// position is a whole millisecond.
std::int64_t nowTolerance(std::int64_t sinkLatency)
{
    return 2 * sinkLatency + sampleAt(1);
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
    // The recorder runs behind the sink by however long it waits for the processor.
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(m_recorder->samples(), sampleAt(trackStartMs(2))) >
                                 sampleAt(trackStartMs(3) + 500),
                             10000);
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
    MonitorTap tap;
    QVERIFY(tap.start());
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 300, 5000);
    const std::int64_t sinkLatency = tap.sinkLatency();
    QVERIFY(sinkLatency >= 0);

    // Each position is read between two looks at what the sink plays, so it is compared with
    // what was heard at that very moment however long the test waited for the processor.
    struct Reading
    {
        std::int64_t playingBefore; // indices into the tap's recording
        int positionMs;
        std::int64_t playingAfter;
    };
    std::vector<Reading> readings;
    for (int i = 0; i < 8; ++i) {
        const std::int64_t next = tap.playingNow() + sampleAt(150);
        QTRY_VERIFY_WITH_TIMEOUT(tap.playingNow() >= next, 5000);
        Reading reading;
        reading.playingBefore = tap.playingNow();
        reading.positionMs = m_driver->position();
        reading.playingAfter = tap.playingNow();
        readings.push_back(reading);
    }
    QTRY_VERIFY_WITH_TIMEOUT(tap.recorded() > readings.back().playingAfter, 5000);
    m_driver->stop();

    const auto rec = tap.samples();
    const std::int64_t tolerance = nowTolerance(sinkLatency);
    std::int64_t worst = 0;
    for (const Reading& reading : readings) {
        const std::int64_t position = sampleAt(reading.positionMs);
        const std::int64_t from = discSampleOf(rec[std::size_t(reading.playingBefore)], position);
        const std::int64_t to = discSampleOf(rec[std::size_t(reading.playingAfter)], position);
        worst = std::max({worst, from - position, position - to});
        QVERIFY2(position >= from - tolerance && position <= to + tolerance,
                 qPrintable(QStringLiteral("position %1 ms, sink between %2 and %3 ms")
                                .arg(reading.positionMs)
                                .arg(samplesToMs(from))
                                .arg(samplesToMs(to))));
    }
    qDebug("position and sink agree within %.1f ms (sink latency %.1f ms)", samplesToMs(worst),
           samplesToMs(sinkLatency));
}

void DigitalDriverTest::pauseHoldsThePositionAndLosesNothing()
{
    makeDriver();
    MonitorTap sink;
    QVERIFY(sink.start());
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 500, 5000);
    const std::int64_t tolerance = nowTolerance(sink.sinkLatency());
    QVERIFY(tolerance > 0);

    // What the sink plays as the pause is asked for and once it is done (tap indices).
    const std::int64_t askedAt = sink.playingNow();
    QCOMPARE(m_driver->pause(), 0);
    const std::int64_t doneAt = sink.playingNow();
    QCOMPARE(int(m_driver->mode()), Paused);
    const int pausedAt = m_driver->position();
    // Longer than a playing stream may stay silent before the server counts as hung (two
    // seconds, looked at once a second): a paused one stays paused. Counted in what the sink
    // played since, which never runs ahead of the clock.
    QTRY_VERIFY_WITH_TIMEOUT(sink.recorded() >= doneAt + sampleAt(3200), 20000);
    QCOMPARE(m_driver->position(), pausedAt);
    QCOMPARE(m_driver->pause(), 0); // already paused: nothing changes
    QCOMPARE(int(m_driver->mode()), Paused);
    QCOMPARE(m_driver->takeFailure(), QString());

    QCOMPARE(m_driver->resume(), 0);
    QCOMPARE(int(m_driver->mode()), Playing);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > pausedAt + 400, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        heardUntil(sink.samples(), sampleAt(trackStartMs(1))) > sampleAt(pausedAt + 400), 10000);
    m_driver->stop();

    // Nothing lost, nothing twice: the sound goes on after the pause with the sample that
    // follows the last one before it.
    const auto rec = sink.samples();
    const DiscMatch heard = matchDisc(rec, sampleAt(trackStartMs(1)));
    QCOMPARE(heard.firstSample, sampleAt(trackStartMs(1)));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 1);
    // The paused position is the sample playing when the pause was asked for: not before what
    // played then, not past the last sample heard; and the sound stopped once the pause was
    // done, but for what the sink had taken ahead.
    const std::int64_t resumedAt = heard.gapAtSample.front();
    const std::int64_t silentFrom = heard.firstIndex + (resumedAt - heard.firstSample);
    const std::int64_t playingAsked = discSampleOf(rec[std::size_t(askedAt)], resumedAt);
    const std::int64_t position = sampleAt(pausedAt);
    qDebug("pause asked at %.1f ms, position %d ms, sound resumed at %.1f ms, stopped %.1f ms "
           "after the pause was done",
           samplesToMs(playingAsked), pausedAt, samplesToMs(resumedAt),
           samplesToMs(silentFrom - doneAt));
    QVERIFY2(position >= playingAsked - tolerance && position <= resumedAt + tolerance &&
                 silentFrom <= doneAt + tolerance,
             qPrintable(QStringLiteral("pause asked at %1 ms, position %2 ms, sound resumed at "
                                       "%3 ms, stopped %4 ms after the pause was done")
                            .arg(samplesToMs(playingAsked))
                            .arg(pausedAt)
                            .arg(samplesToMs(resumedAt))
                            .arg(samplesToMs(silentFrom - doneAt))));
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

    // Does not play on by itself, while the sink plays another 200 ms.
    QVERIFY(startRecording());
    const qint64 soughtBytes = m_recorder->bytes();
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->bytes() >= soughtBytes + 4 * sampleAt(200), 5000);
    QCOMPARE(m_driver->position(), target);

    QCOMPARE(after == Paused ? m_driver->resume() : m_driver->play(), 0);
    int position = 0;
    QTRY_VERIFY_WITH_TIMEOUT((position = m_driver->position()) > target + 300, 5000);
    QVERIFY(position < target + 3000);
    QTRY_VERIFY_WITH_TIMEOUT(
        heardUntil(m_recorder->samples(), sampleAt(target)) > sampleAt(target + 300), 10000);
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
    QTRY_VERIFY_WITH_TIMEOUT(heardOut(m_recorder->samples()), 5000);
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
    int position = 0;
    QTRY_VERIFY_WITH_TIMEOUT((position = m_driver->position()) > 500, 5000);
    QVERIFY(position < trackStartMs(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(1) + 300, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(m_recorder->samples(), sampleAt(trackStartMs(1))) >
                                 sampleAt(trackStartMs(1) + 300),
                             10000);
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
    QTRY_VERIFY_WITH_TIMEOUT(matchDisc(m_recorder->samples(), sampleAt(from)).count > 44100 / 2,
                             10000);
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
    QTRY_VERIFY_WITH_TIMEOUT(heardOut(m_recorder->samples()), 5000);
    QCOMPARE(int(m_driver->mode()), standing);
    QCOMPARE(m_driver->position(), target);

    const auto rec = m_recorder->samples();
    const DiscMatch heard = matchDisc(rec, sampleAt(target));
    QCOMPARE(heard.firstSample, sampleAt(target));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QCOMPARE(heard.count, sampleAt(300));
    QVERIFY(qAbs(leftToneHz(rec, heard.firstIndex, heard.count) - ToneDisc::toneHz(2)) < 3);

    // Playing starts where the device stands, not where the burst ended (300 ms on): the
    // first sound after the burst's is the device's sample again.
    const std::size_t burstHeard = rec.size();
    QCOMPARE(standing == Paused ? m_driver->resume() : m_driver->play(), 0);
    const int started = m_driver->position();
    QVERIFY2(started >= target, qPrintable(QString::number(started)));
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > target + 100, 5000);
    const auto afterBurst = [&] {
        const auto all = m_recorder->samples();
        return std::vector<StereoSample>(all.begin() + std::ptrdiff_t(burstHeard), all.end());
    };
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(afterBurst(), sampleAt(target)) > sampleAt(target + 100),
                             10000);
    m_driver->stop();
    m_recorder->stop();
    const DiscMatch played = matchDisc(afterBurst(), sampleAt(target));
    QCOMPARE(played.firstSample, sampleAt(target));
    QCOMPARE(played.mismatchAt, -1);
}

void DigitalDriverTest::seekCutsABurstShort()
{
    makeDriver();
    const int target = trackStartMs(1) + 100;
    MonitorTap tap;
    QVERIFY(tap.start());
    const std::int64_t sinkLatency = tap.sinkLatency();
    QVERIFY(sinkLatency >= 0);
    QCOMPARE(m_driver->seek(target), 0);
    QCOMPARE(m_driver->playBurst(3000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(tap.samples(), sampleAt(target)) > sampleAt(target), 5000);
    QCOMPARE(m_driver->seek(trackStartMs(3)), 0);
    const std::int64_t soughtAt = tap.playingNow(); // in the tap's recording
    QTRY_VERIFY_WITH_TIMEOUT(heardOut(tap.samples()), 5000);
    QCOMPARE(int(m_driver->mode()), Stopped);
    QCOMPARE(m_driver->position(), trackStartMs(3));

    // What the server held of the cue when it was cut off (its buffer, 150 ms) and what the sink
    // had taken of it (up to twice its latency) may still be heard; the three seconds asked for
    // are not.
    const auto rec = tap.samples();
    const DiscMatch heard = matchDisc(rec, sampleAt(target));
    QCOMPARE(heard.firstSample, sampleAt(target));
    QCOMPARE(heard.mismatchAt, -1);
    const std::int64_t lastHeardAt = heard.firstIndex + heard.count;
    QVERIFY2(heard.count > 0 && lastHeardAt <= soughtAt + sampleAt(150) + 2 * sinkLatency,
             qPrintable(QStringLiteral("%1 ms heard, %2 ms after the seek")
                            .arg(samplesToMs(heard.count))
                            .arg(samplesToMs(lastHeardAt - soughtAt))));
}

QTEST_GUILESS_MAIN(DigitalDriverTest)
#include "tst_digitaldriver.moc"
