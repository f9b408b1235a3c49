// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/DriveWorker.h"
#include "player/CdAudioDriver.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class AudioSource;
class SampleRing;

// The one thread that talks to the audio source, for the driver's whole life: it reads ahead into
// the ring while playing and runs the door jobs and the looks at the medium in between, so that
// no other thread ever waits on the disc. It owns the source and shares the ring, so the driver
// can end it in the middle of a slow read without waiting.
class FrameReader : public DriveWorker
{
public:
    // Told on the reader's thread, never once end() has returned.
    struct Owner
    {
        std::function<void()> dataReady; // new data or the end mark reached the ring
        std::function<void(bool doorOpen, const DiscToc& toc)> medium; // after every look
        // The source's warning, such as a stretch of the disc given as silence.
        std::function<void(const QString&)> warn;
    };

    // Through DriveWorker::launch(). The first look comes after a second, or at lookSoon().
    FrameReader(std::unique_ptr<AudioSource> source, std::shared_ptr<SampleRing> ring, Owner owner);

    // Reads samples [fromSample, endSample) of the disc into a freshly emptied ring.
    void start(std::int64_t fromSample, std::int64_t endSample);
    void cancel(); // empties the ring; a read under way stops after the drive command it is in
    // Runs `drive` on the reader's thread, looks at the medium, then tells `told` what `drive`
    // returned (the door job of an eject or a closing tray).
    void post(std::function<bool(AudioSource&)> drive, std::function<void(bool)> told);
    // The ring was drawn from. The reader lets it run down to its low mark before it reads
    // again, and then fills it whole: a drive reads in bursts and rests in between, and the
    // reader wakes once a burst rather than after every refill of the sound server.
    void wake();

private:
    void look() override;
    Clock::time_point work() override;
    void release() override;
    void readChunk(std::unique_lock<std::mutex>& lock);
    bool wantsToRead(); // with m_readMutex held
    std::int64_t silenceDue(std::int64_t next, std::int64_t end) const;

    std::unique_ptr<AudioSource> m_source;
    std::shared_ptr<SampleRing> m_ring;
    Owner m_owner;

    std::mutex m_readMutex; // guards what follows
    bool m_reading = false;
    bool m_refilling = false; // between the low mark and a full ring
    std::size_t m_lowMark = 0;
    std::uint64_t m_generation = 0;
    std::int64_t m_nextSample = 0;
    std::int64_t m_endSample = 0;
};
