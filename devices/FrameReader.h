// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class AudioSource;
class SampleRing;

// The one thread that talks to the audio source: it reads ahead into the ring while playing
// and runs the door and table-of-contents jobs in between, so that no other thread ever
// waits on the disc.
class FrameReader
{
public:
    // dataReady runs on the reader thread after new data or the end mark reached the ring;
    // lookAtMedium there about once a second, reading or not, and after a failed read; warn
    // with the source's warning after a read that gave some of the disc as silence.
    FrameReader(AudioSource& source, SampleRing& ring, std::function<void()> dataReady,
                std::function<void()> lookAtMedium, std::function<void(const QString&)> warn = {});
    ~FrameReader();

    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Reads samples [fromSample, endSample) of the disc into a freshly emptied ring.
    void start(std::int64_t fromSample, std::int64_t endSample);
    void cancel(); // empties the ring; a read under way is dropped
    void post(std::function<void()> job);
    // The ring was drawn from. The reader lets it run down to its low mark before it reads
    // again, and then fills it whole: a drive reads in bursts and rests in between, and the
    // reader wakes once a burst rather than after every refill of the sound server.
    void wake();

private:
    void run();
    void readChunk(std::unique_lock<std::mutex>& lock);
    bool wantsToRead(); // with m_mutex held
    std::int64_t silenceDue(std::int64_t next, std::int64_t end) const;
    void lookAtMedium(std::unique_lock<std::mutex>& lock);

    AudioSource& m_source;
    SampleRing& m_ring;
    std::function<void()> m_dataReady;
    std::function<void()> m_lookAtMedium;
    std::function<void(const QString&)> m_warn;

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    bool m_reading = false;
    bool m_refilling = false; // between the low mark and a full ring
    std::size_t m_lowMark = 0;
    std::chrono::steady_clock::time_point m_lookedAt;
    std::uint64_t m_generation = 0;
    std::int64_t m_nextSample = 0;
    std::int64_t m_endSample = 0;
    std::thread m_thread; // last: starts once everything above exists
};
