// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"

#include <QString>
#include <memory>

class AnalogDrive;

// A physical drive that plays the disc itself through its analog output (or its own digital
// link to the sound card), commanded with the drive's audio commands.
//
// A drive may take seconds to answer (spinning up, a scratched disc) or not answer at all (an
// unplugged drive), so the window's thread never asks it anything: a thread of the driver's own
// (AnalogDrive), from the first open() to the driver's end, does, and publishes what it sees.
// Status reads copy that; a command changes it at once to what the command will make of it and is
// carried out on the drive thread in order. A refusal the drive gives later, and what happens to
// the drive by itself (gone, in use by another program, a table that cannot be played), come
// through takeFailure().
class AnalogDriver : public CdAudioDriver
{
public:
    enum Error : int
    {
        NoDrive = 1, // no longer returned: without a drive the driver waits for one
        NoSuchDrive, // nothing exists at a path outside /dev
        // The path is there but cannot be opened as a CD drive. Known only once the drive thread
        // has tried: told through takeFailure(), never returned any more.
        CannotOpen,
        NotOpen,      // a command before open() or after close()
        NoDisc,       // no readable disc in the drive (as last seen)
        NotPlaying,   // pause while the drive does not play
        NotPaused,    // resume while the drive is not paused
        OutOfRange,   // a seek outside the disc
        DriveRefused, // the drive answered a command with an error: told through takeFailure()
        CannotEject,  // the drive has no eject mechanism
        NotAudio,     // play from a data track, which a drive refuses
    };

    explicit AnalogDriver(const QString& devicePath);
    ~AnalogDriver() override;

    // The first open() starts the drive thread and waits at most FirstLookPatience for its
    // first look; the drive thread goes on across close() and open() until the driver's end.
    int open() override;
    int close() override; // returns at once; nothing is sent to the drive
    bool canEject() const override;

    int play() override;
    int stop() override;
    int pause() override;
    int resume() override;
    int seek(int positionMs) override;
    int openDoor() override; // returns at once; the tray shows open at once
    int closeDoor() override;

    std::uint8_t mode() const override;
    int position() const override;
    DiscToc toc() const override;
    DiscText discText() const override;

    QString errorText(int code) const override;
    QString takeFailure() override;
    QStringList lastingFailures() const override;
    QString deviceName() const override { return m_path; }
    bool playsWithoutProgram() const override { return true; }

private:
    template <typename Change> int command(Change&& change); // NotOpen while closed

    QString m_path;
    std::shared_ptr<AnalogDrive> m_started; // from the first open() on
    AnalogDrive* m_drive = nullptr;         // from open() to close()
};
