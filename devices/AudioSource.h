// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "player/DiscText.h"
#include "record/AudioCd.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Where the digital drive reads a disc's audio from: a physical drive or a disc image.
// Audio is CD audio: 44.1 kHz, 16-bit signed little-endian, interleaved stereo; one frame
// (sector) holds 588 stereo samples (2352 bytes).
class AudioSource
{
public:
    static constexpr int SamplesPerFrame = 588;
    static constexpr int BytesPerFrame = AudioCd::BytesPerFrame;

    virtual ~AudioSource() = default;

    // The source's door and medium; asked on the driver's reader thread only, which may wait
    // on the disc. toc() is empty while there is no disc or the door is open.
    virtual bool doorOpen() const = 0;
    virtual DiscToc toc() const = 0;
    bool hasDisc() const { return !toc().empty(); }

    // Reads `count` frames from absolute frame `frame` (from MSF 00:00:00) into `out`
    // (count * 2352 bytes). Frames outside any audio data (pregaps not stored, past the end)
    // read as silence. Returns the number of frames given from `frame` on (a source in trouble
    // may give fewer than asked, even none, after one slow command: ask again), or -1 on a read
    // error (errorText()). Called on the driver's reader thread; may block on the disc.
    virtual int read(int frame, int count, std::uint8_t* out) = 0;

    virtual QString errorText() const = 0;
    // A problem that did not stop reading (a sector that could not be read and was given as
    // silence), told once: empty when there was none since the last call.
    virtual QString takeWarning() { return {}; }

    // The disc's CD-Text as last read with the table of contents; never waits on the disc.
    virtual DiscText discText() const { return {}; }

    // True when looking at the door and the medium may wait on hardware (a drive spinning up),
    // so that only the reader thread may do it, even the first time.
    virtual bool slowToAnswer() const { return false; }

    // While the source is in trouble (a damaged stretch of a disc), the longest its next read
    // may take; zero otherwise. The reader keeps at least this much music ready, filling in
    // silence where the disc could not be read in time, so the music never stands still.
    virtual std::chrono::milliseconds slowestRead() const { return {}; }

    // How far ahead of what is heard the reader keeps: two seconds ride out a file system's
    // hiccups; a drive asks for more, so that it can rest between reads.
    virtual std::size_t readAheadBytes() const
    {
        return std::size_t(2 * kFramesPerSecond) * BytesPerFrame;
    }

    // A virtual drive's door; a physical drive moves its tray. Return false when refused, or
    // when the disc found behind the closed door cannot be read (errorText() says why).
    virtual bool canEject() const = 0;
    virtual bool eject() = 0;
    virtual bool closeTray() = 0;

    // Set by the reader once the read under way is no longer wanted (a seek, a stop, the end of
    // the driver): a source that sends several slow commands for one read checks it between
    // them and returns what it has.
    void watchCancel(const std::atomic<bool>* flag) { m_cancel = flag; }

protected:
    bool cancelled() const { return m_cancel && m_cancel->load(); }

private:
    const std::atomic<bool>* m_cancel = nullptr;
};
