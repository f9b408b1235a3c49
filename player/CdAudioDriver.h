// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/DiscText.h"
#include "record/AudioCd.h"
#include "record/DiscToc.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <vector>

// The device's mode byte: the mode a CD-audio device reports, counted from "not ready".
// Drivers may report values above Open (a simulated drive does, to test the mapping).
enum class DeviceMode : std::uint8_t
{
    NotReady = 0,
    Stopped = 1,
    Playing = 2,
    Recording = 3,
    Seeking = 4,
    Paused = 5,
    Open = 6,
};

// Sectors ("frames") of 1/75 s counted from MSF 00:00:00, so LSN 0 is frame 150.
// How long open() may wait for a drive's first answer on the window's thread, and no longer.
inline constexpr std::chrono::milliseconds FirstLookPatience{80};

inline constexpr int kFramesPerSecond = AudioCd::FramesPerSecond;
inline constexpr int kLeadInFrames = 150;
inline constexpr int framesToMs(std::int64_t frames)
{
    return int(frames * 1000 / kFramesPerSecond);
}
inline constexpr int msToFrames(std::int64_t ms)
{
    return int(ms * kFramesPerSecond / 1000);
}

// A CD-audio device as the media-player component commands it. Positions are absolute
// milliseconds from MSF 00:00:00. A command returns 0 when the device carried it out, or an
// error code that errorText() explains. Status reads (mode, position, toc, canEject) are called
// from the UI thread several times a second and must never wait on the disc or the sound server.
class CdAudioDriver
{
public:
    virtual ~CdAudioDriver() = default;

    // No command waits on the disc or the drive: what a drive cannot answer at once it carries
    // out on a thread of its own, and the status shows at once what the command makes of it.
    virtual int open() = 0;  // the drive itself may first be asked later
    virtual int close() = 0; // sends no stop
    virtual bool canEject() const = 0;

    virtual int play() = 0; // from the current position to the end of the disc; returns at once
    virtual int stop() = 0; // the position stays where it was
    virtual int pause() = 0;
    virtual int resume() = 0;
    virtual int seek(int positionMs) = 0; // the device stands at the position afterwards
    virtual int openDoor() = 0;           // the door shows open at once
    virtual int closeDoor() = 0;
    // Lets `ms` of sound be heard from where a stopped or paused device stands and leaves it
    // standing there, stopped or paused, as a player's cue does while scanning; the next
    // command cuts it short. Devices that cannot do it stay silent.
    virtual int playBurst(int ms)
    {
        (void)ms;
        return 0;
    }

    virtual std::uint8_t mode() const = 0; // a DeviceMode value, or any other byte
    virtual int position() const = 0;
    virtual DiscToc toc() const = 0; // empty while there is no disc
    // The names the disc carries (CD-Text), for the disc toc() describes; never waits.
    virtual DiscText discText() const { return {}; }

    // The driver's text for an error code it returned; empty when it has none.
    virtual QString errorText(int code) const = 0;
    // What went wrong by itself since the last call (playback stopped by a read error or a lost
    // sound server, a part of the disc that could not be read): its text, given once; empty
    // when nothing did. A status read: never waits.
    virtual QString takeFailure() { return {}; }
    // The texts takeFailure() gave that still hold (the sound server still away, the drive still
    // gone); a failure that is over, or one that was over as it happened, is not among them.
    // A status read: never waits.
    virtual QStringList lastingFailures() const { return {}; }
    // What the device is (a drive's path, an image's cue sheet), for FileName.
    virtual QString deviceName() const = 0;
    // True when the drive makes the sound itself, so a disc left playing plays on after the
    // program has ended; false when the sound comes from this process and ends with it.
    virtual bool playsWithoutProgram() const = 0;
    // The loudness of the sound the program makes itself, 1.0 as the disc holds it. A drive
    // that plays through its own output stays at 1.0 and ignores a change.
    virtual double volume() const { return 1.0; }
    virtual void setVolume(double volume) { (void)volume; }
};
