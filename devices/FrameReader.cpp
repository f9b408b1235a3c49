// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/FrameReader.h"

#include "devices/AudioSource.h"
#include "devices/SampleRing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace {
// A fifth of a second per read keeps a drive streaming without holding up a seek for long.
constexpr int ChunkFrames = 15;
constexpr std::size_t ChunkBytes = std::size_t(ChunkFrames) * AudioSource::BytesPerFrame;
constexpr int BytesPerSample = 4;
// A refill starts when this much is left: enough to ride out a drive that has to spin up again.
constexpr std::size_t LowMarkBytes = std::size_t(4 * kFramesPerSecond) * AudioSource::BytesPerFrame;
constexpr int SampleRate = AudioCd::SampleRate;
// Music kept ready beyond the slowest read of a source in trouble: the wake-up after the read and
// the sound server's own pace.
constexpr int SilenceMarginMs = 300;
} // namespace

FrameReader::FrameReader(std::unique_ptr<AudioSource> source, std::shared_ptr<SampleRing> ring,
                         Owner owner)
    : m_source(std::move(source)), m_ring(std::move(ring)), m_owner(std::move(owner)),
      m_lowMark(std::min(m_ring->capacity() / 2, LowMarkBytes))
{
    m_source->watchCancel(&cancelFlag());
}

void FrameReader::start(std::int64_t fromSample, std::int64_t endSample)
{
    {
        std::lock_guard lock(m_readMutex);
        m_generation = m_ring->reset();
        m_nextSample = fromSample;
        m_endSample = endSample;
        m_reading = fromSample < endSample;
        m_refilling = true;
        cancelWork();
        if (!m_reading)
            m_ring->finish(m_generation);
    }
    DriveWorker::wake();
}

void FrameReader::cancel()
{
    std::lock_guard lock(m_readMutex);
    m_generation = m_ring->reset();
    m_reading = false;
    cancelWork();
}

void FrameReader::post(std::function<bool(AudioSource&)> drive, std::function<void(bool)> told)
{
    DriveWorker::post([this, drive = std::move(drive), told = std::move(told)] {
        const bool done = drive(*m_source);
        lookNow();
        tellOwner([&] { told(done); });
    });
}

void FrameReader::wake()
{
    if (m_ring->size() <= m_lowMark)
        DriveWorker::wake();
}

// The medium is looked at while reading too: a tray opened by hand or a disc swapped mid-play is
// noticed within a second.
void FrameReader::look()
{
    const bool doorOpen = m_source->doorOpen();
    const DiscToc toc = doorOpen ? DiscToc{} : m_source->toc();
    const QString warning = m_source->takeWarning();
    tellOwner([&] {
        if (!warning.isEmpty())
            m_owner.warn(warning); // a drive that went away, or another program holds
        m_owner.medium(doorOpen, toc);
    });
}

DriveWorker::Clock::time_point FrameReader::work()
{
    std::unique_lock lock(m_readMutex);
    if (!wantsToRead())
        return Clock::time_point::max();
    readChunk(lock);
    return {};
}

void FrameReader::release()
{
    m_source.reset();
}

bool FrameReader::wantsToRead()
{
    if (!m_reading)
        return false;
    if (!m_refilling && m_ring->size() <= m_lowMark)
        m_refilling = true;
    return m_refilling && m_ring->space() >= ChunkBytes;
}

// How many samples from `next` on must play as silence now, so that the ring holds as much music
// as the source's slowest next read may take, and a little more; 0 unless the source is in
// trouble.
std::int64_t FrameReader::silenceDue(std::int64_t next, std::int64_t end) const
{
    const auto slowest = m_source->slowestRead();
    if (slowest.count() <= 0)
        return 0;
    const auto ready = std::int64_t(slowest.count() + SilenceMarginMs) * SampleRate / 1000;
    const auto held = std::int64_t(m_ring->size() / BytesPerSample);
    if (held >= ready)
        return 0;
    // Up to a frame's edge, so that the source is asked for whole frames again.
    std::int64_t to = next + ready - held;
    to = (to + AudioSource::SamplesPerFrame - 1) / AudioSource::SamplesPerFrame *
         AudioSource::SamplesPerFrame;
    const auto room = std::int64_t(m_ring->space() / BytesPerSample);
    return std::min({to, end, next + room}) - next;
}

// Called with the lock held; the read itself runs without it.
void FrameReader::readChunk(std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t generation = m_generation;
    const std::int64_t next = m_nextSample;
    const std::int64_t end = m_endSample;
    // With the generation taken: a cancel() from here on stops this read.
    if (!beginWork())
        return;
    lock.unlock();

    const int frame = int(next / AudioSource::SamplesPerFrame);
    const std::int64_t skip = next - std::int64_t(frame) * AudioSource::SamplesPerFrame;
    const std::int64_t wanted =
        std::min<std::int64_t>(ChunkFrames * AudioSource::SamplesPerFrame - skip, end - next);
    const int count =
        int((skip + wanted + AudioSource::SamplesPerFrame - 1) / AudioSource::SamplesPerFrame);

    thread_local std::vector<std::uint8_t> buffer(ChunkBytes);
    std::int64_t samples = silenceDue(next, end);
    const bool silent = samples > 0;
    int got = 0;
    if (silent) {
        // The source is in trouble and the music is about to catch up with it: what it has not
        // read by now plays as silence, and the reading goes on further ahead.
        thread_local std::vector<std::uint8_t> silence;
        silence.assign(std::size_t(samples) * BytesPerSample, 0);
        m_ring->push(generation, silence.data(), silence.size());
    } else {
        got = m_source->read(frame, count, buffer.data());
        if (const QString warning = m_source->takeWarning(); !warning.isEmpty())
            tellOwner([&] { m_owner.warn(warning); });
        if (got > 0) {
            samples = std::min<std::int64_t>(
                wanted, std::int64_t(got) * AudioSource::SamplesPerFrame - skip);
            m_ring->push(generation, buffer.data() + skip * BytesPerSample,
                         std::size_t(samples) * BytesPerSample);
        } else if (got < 0) {
            // A disc taken out or swapped ends the read quietly: looking at the medium drops
            // this generation. Anything else is a read error.
            lookNow();
            const QString why = m_source->errorText();
            m_ring->finish(generation, why.isEmpty() ? QStringLiteral("read error") : why);
        }
        // got == 0: a slow command found no sound yet; asked again, the source goes on there.
    }

    lock.lock();
    if (generation == m_generation) {
        if (!silent && m_ring->space() < ChunkBytes)
            m_refilling = false;
        m_nextSample += samples;
        if (got < 0) {
            m_reading = false;
        } else if (m_nextSample >= m_endSample) {
            m_ring->finish(generation);
            m_reading = false;
        }
    }
    lock.unlock();
    tellOwner(m_owner.dataReady);
}
