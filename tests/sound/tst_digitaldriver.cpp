// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/sound/DigitalDriverTest.h"
#include "tests/sound/MonitorTap.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/MixerStreams.h"
#include "tests/support/ToneDisc.h"

#include <QtTest>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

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

const int LeadOutMs = trackStartMs(4);

} // namespace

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

void DigitalDriverTest::mixerVolumeGoesWithTheNextStream_data()
{
    QTest::addColumn<QString>("next");   // what starts the next stream
    QTest::addColumn<bool>("restoring"); // the server keeps each program's volume: stream-restore
    QTest::addColumn<QString>("mixer");  // what the user sets the stream to in the mixer
    // Each row sets another volume, so the one that stream-restore kept from the row before is
    // never already the one asked for.
    QTest::newRow("seek, then play") << "seek" << false << "50%";
    QTest::newRow("paused, sought, resumed") << "paused seek" << false << "25%";
    QTest::newRow("a scan's cue") << "cue" << false << "75%";
    QTest::newRow("seek, the server restoring") << "seek" << true << "37.5%";
    QTest::newRow("the next run, the server restoring") << "next run" << true << "62.5%";
}

// Every seek, Play and scan cue starts a new stream: the volume the user last set in the desktop's
// mixer is the player's from then on, and the next stream plays at it from its first sound.
void DigitalDriverTest::mixerVolumeGoesWithTheNextStream()
{
    QFETCH(QString, next);
    QFETCH(bool, restoring);
    QFETCH(QString, mixer);
    const double volume = mixer.chopped(1).toDouble() / 100;
    const QList<double> levels{volume, volume};
    std::optional<ServerModule> restore;
    if (restoring)
        QVERIFY(restore.emplace(QStringLiteral("module-stream-restore")).loaded());
    const qint64 us = QCoreApplication::applicationPid();
    makeDriver();
    QCOMPARE(m_driver->play(), 0);
    std::optional<MixerStream> stream;
    QTRY_VERIFY_WITH_TIMEOUT((stream = newestStreamOf(us)).has_value(), 5000);
    QVERIFY(stream->volumes != levels);
    QVERIFY(setStreamVolume(stream->index, mixer));
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->volume(), volume, 5000);

    const int target = trackStartMs(2);
    if (next == "paused seek")
        QCOMPARE(m_driver->pause(), 0);
    if (next == "next run") {
        m_driver.reset();
        makeDriver();
    }
    QCOMPARE(m_driver->seek(target), 0);
    if (next == "cue")
        QCOMPARE(m_driver->playBurst(3000), 0);
    else
        QCOMPARE(next == "paused seek" ? m_driver->resume() : m_driver->play(), 0);
    const int replaced = stream->index;
    QTRY_VERIFY_WITH_TIMEOUT((stream = newestStreamOf(us)) && stream->index != replaced, 5000);
    QCOMPARE(stream->volumes, levels);
    QTRY_COMPARE_WITH_TIMEOUT(m_driver->volume(), volume, 5000);

    // Nothing puts the old volume back while the stream plays on.
    if (next == "cue") {
        QTRY_VERIFY_WITH_TIMEOUT(!newestStreamOf(us), 10000); // heard out
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > target + 500, 5000);
        stream = newestStreamOf(us);
        QVERIFY(stream);
        QCOMPARE(stream->volumes, levels);
    }
    QCOMPARE(m_driver->volume(), volume);
    m_driver->stop();
}

bool DigitalDriverTest::startRecording()
{
    m_recorder = std::make_unique<SinkRecorder>(m_dir->filePath("sink.raw"));
    return m_recorder->start();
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
    // Both clocks move on by themselves between the server's timing reports, so a moment when
    // the server was starved for the processor shows as one reading off by that starvation; a
    // position that does not follow the sound stays off at the next reading as well.
    bool lastAgreed = true;
    for (const Reading& reading : readings) {
        const std::int64_t position = sampleAt(reading.positionMs);
        const std::int64_t from = discSampleOf(rec[std::size_t(reading.playingBefore)], position);
        const std::int64_t to = discSampleOf(rec[std::size_t(reading.playingAfter)], position);
        const bool agrees = position >= from - tolerance && position <= to + tolerance;
        const QString reported = QStringLiteral("position %1 ms, sink between %2 and %3 ms")
                                     .arg(reading.positionMs)
                                     .arg(samplesToMs(from))
                                     .arg(samplesToMs(to));
        if (!agrees)
            qWarning("%s", qPrintable(reported));
        QVERIFY2(agrees || lastAgreed, qPrintable(reported + QStringLiteral(", twice in a row")));
        if (agrees)
            worst = std::max({worst, from - position, position - to});
        lastAgreed = agrees;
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

// A disc whose first track holds data stands at its first audio track and plays from there; a
// drive refuses to play the data track, which is told once, and stays standing.
void DigitalDriverTest::aDataTrackIsRefusedAndTheAudioPlays()
{
    makeDriver([](ToneDisc& disc) { disc.setFirstTrackData(true); });
    QCOMPARE(m_driver->toc().trackCount(), 3);
    QCOMPARE(m_driver->position(), trackStartMs(2));
    QCOMPARE(m_driver->seek(trackStartMs(1) + 500), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(m_driver->play(), int(DigitalDriver::NotAudio));
        QCOMPARE(int(m_driver->mode()), Stopped);
        QCOMPARE(m_driver->position(), trackStartMs(1) + 500);
        QCOMPARE(m_driver->takeFailure(),
                 attempt == 0 ? QStringLiteral("Track 1 is a data track, not an audio track: it "
                                               "cannot be played.")
                              : QString());
    }
    QCOMPARE(m_driver->seek(trackStartMs(2)), 0);
    QCOMPARE(m_driver->play(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_driver->position() > trackStartMs(2) + 300, 5000);
    QCOMPARE(m_driver->lastError(), 0);
    m_driver->stop();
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
