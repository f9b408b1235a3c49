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
constexpr auto LookInterval = std::chrono::seconds(1);
constexpr int SampleRate = AudioCd::SampleRate;
// Music kept ready beyond the slowest read of a source in trouble: the wake-up after the read and
// the sound server's own pace.
constexpr int SilenceMarginMs = 300;
} // namespace

FrameReader::FrameReader(AudioSource& source, SampleRing& ring, std::function<void()> dataReady,
                         std::function<void()> lookAtMedium,
                         std::function<void(const QString&)> warn)
    : m_source(source), m_ring(ring), m_dataReady(std::move(dataReady)),
      m_lookAtMedium(std::move(lookAtMedium)), m_warn(std::move(warn)),
      m_lowMark(std::min(ring.capacity() / 2, LowMarkBytes)),
      m_lookedAt(std::chrono::steady_clock::now()), m_thread([this] { run(); })
{}

FrameReader::~FrameReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void FrameReader::start(std::int64_t fromSample, std::int64_t endSample)
{
    {
        std::lock_guard lock(m_mutex);
        m_generation = m_ring.reset();
        m_nextSample = fromSample;
        m_endSample = endSample;
        m_reading = fromSample < endSample;
        m_refilling = true;
        if (!m_reading)
            m_ring.finish(m_generation);
    }
    m_wakeUp.notify_all();
}

void FrameReader::cancel()
{
    std::lock_guard lock(m_mutex);
    m_generation = m_ring.reset();
    m_reading = false;
}

void FrameReader::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wakeUp.notify_all();
}

void FrameReader::wake()
{
    if (m_ring.size() > m_lowMark)
        return;
    // Taking the mutex orders this after a reader that found the ring full has gone to sleep,
    // so the wake-up cannot slip in between its check and its wait.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wakeUp.notify_all();
}

void FrameReader::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_jobs.empty()) {
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // The medium is looked at while reading too: a tray opened by hand or a disc swapped
        // mid-play is noticed within a second.
        if (std::chrono::steady_clock::now() - m_lookedAt >= LookInterval) {
            lookAtMedium(lock);
            continue;
        }
        if (wantsToRead()) {
            readChunk(lock);
            continue;
        }
        m_wakeUp.wait_until(lock, m_lookedAt + LookInterval,
                            [this] { return m_quit || !m_jobs.empty() || wantsToRead(); });
    }
}

bool FrameReader::wantsToRead()
{
    if (!m_reading)
        return false;
    if (!m_refilling && m_ring.size() <= m_lowMark)
        m_refilling = true;
    return m_refilling && m_ring.space() >= ChunkBytes;
}

void FrameReader::lookAtMedium(std::unique_lock<std::mutex>& lock)
{
    m_lookedAt = std::chrono::steady_clock::now();
    lock.unlock();
    m_lookAtMedium();
    lock.lock();
}

// How many samples from `next` on must play as silence now, so that the ring holds as much music
// as the source's slowest next read may take, and a little more; 0 unless the source is in
// trouble.
std::int64_t FrameReader::silenceDue(std::int64_t next, std::int64_t end) const
{
    const auto slowest = m_source.slowestRead();
    if (slowest.count() <= 0)
        return 0;
    const auto ready = std::int64_t(slowest.count() + SilenceMarginMs) * SampleRate / 1000;
    const auto held = std::int64_t(m_ring.size() / BytesPerSample);
    if (held >= ready)
        return 0;
    // Up to a frame's edge, so that the source is asked for whole frames again.
    std::int64_t to = next + ready - held;
    to = (to + AudioSource::SamplesPerFrame - 1) / AudioSource::SamplesPerFrame *
         AudioSource::SamplesPerFrame;
    const auto room = std::int64_t(m_ring.space() / BytesPerSample);
    return std::min({to, end, next + room}) - next;
}

// Called and returns with the lock held; the read itself runs without it.
void FrameReader::readChunk(std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t generation = m_generation;
    const std::int64_t next = m_nextSample;
    const std::int64_t end = m_endSample;
    lock.unlock();

    const int frame = int(next / AudioSource::SamplesPerFrame);
    const std::int64_t skip = next - std::int64_t(frame) * AudioSource::SamplesPerFrame;
    const std::int64_t wanted =
        std::min<std::int64_t>(ChunkFrames * AudioSource::SamplesPerFrame - skip, end - next);
    const int count =
        int((skip + wanted + AudioSource::SamplesPerFrame - 1) / AudioSource::SamplesPerFrame);

    thread_local std::vector<std::uint8_t> buffer(ChunkBytes);
    if (const std::int64_t silent = silenceDue(next, end); silent > 0) {
        // The source is in trouble and the music is about to catch up with it: what it has not
        // read by now plays as silence, and the reading goes on further ahead.
        thread_local std::vector<std::uint8_t> silence;
        silence.assign(std::size_t(silent) * BytesPerSample, 0);
        m_ring.push(generation, silence.data(), silence.size());
        lock.lock();
        if (generation == m_generation) {
            m_nextSample += silent;
            if (m_nextSample >= m_endSample) {
                m_ring.finish(generation);
                m_reading = false;
            }
        }
        lock.unlock();
        m_dataReady();
        lock.lock();
        return;
    }
    const int got = m_source.read(frame, count, buffer.data());
    if (const QString warning = m_source.takeWarning(); !warning.isEmpty() && m_warn)
        m_warn(warning);
    std::int64_t samples = 0;
    if (got == 0) {
        // A slow command found no sound yet: asked again, the source goes on from there.
    } else if (got > 0) {
        samples =
            std::min<std::int64_t>(wanted, std::int64_t(got) * AudioSource::SamplesPerFrame - skip);
        m_ring.push(generation, buffer.data() + skip * BytesPerSample,
                    std::size_t(samples) * BytesPerSample);
    } else {
        // A disc taken out or swapped ends the read quietly: looking at the medium drops this
        // generation. Anything else is a read error.
        m_lookedAt = std::chrono::steady_clock::now();
        m_lookAtMedium();
        QString why = got < 0 ? m_source.errorText() : QString();
        m_ring.finish(generation, why.isEmpty() ? QStringLiteral("read error") : why);
    }

    lock.lock();
    if (generation == m_generation && m_ring.space() < ChunkBytes)
        m_refilling = false;
    if (generation == m_generation) {
        m_nextSample += samples;
        if (got < 0) {
            m_reading = false;
        } else if (m_nextSample >= m_endSample) {
            m_ring.finish(generation);
            m_reading = false;
        }
    }
    lock.unlock();
    m_dataReady();
    lock.lock();
}
