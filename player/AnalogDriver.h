#pragma once

#include "CdAudioDriver.h"

#include <QString>
#include <future>
#include <memory>

// A physical drive that plays the disc itself through its analog output (or its own digital
// link to the sound card), commanded with the drive's audio commands. The table of contents
// is read when the driver opens, and in the background on a handle of its own when a disc
// appears; status reads ask the drive for its subchannel only, a quick command, and report no
// disc until the background read is done.
class AnalogDriver : public CdAudioDriver
{
public:
    enum Error : int
    {
        NoDrive = 1,  // no drive path given: the system lists no CD drive
        NoSuchDrive,  // nothing exists at the path
        CannotOpen,   // the path is there but cannot be opened as a CD drive
        NotOpen,      // a command before open() or after close()
        NoDisc,       // no readable disc in the drive
        NotPlaying,   // pause while the drive does not play
        NotPaused,    // resume while the drive is not paused
        OutOfRange,   // a seek outside the disc
        DriveRefused, // the drive answered the command with an error
        CannotEject,  // the drive has no eject mechanism
    };

    explicit AnalogDriver(const QString& devicePath);
    ~AnalogDriver() override;

    int open() override;
    int close() override;
    bool canEject() const override { return m_canEject; }

    int play() override;
    int stop() override;
    int pause() override;
    int resume() override;
    int seek(int positionMs) override;
    int openDoor() override;
    int closeDoor() override;

    std::uint8_t mode() const override;
    int position() const override;
    DiscToc toc() const override { return m_toc; }

    QString errorText(int code) const override;
    QString deviceName() const override { return m_path; }
    bool playsWithoutProgram() const override { return true; }

private:
    struct Handle;
    struct Status;

    Status readStatus() const;
    bool reopen() const;
    void readToc() const;
    void takeLoadedToc() const;
    void forgetDisc() const;
    int currentFrame() const;
    void waitForTray();

    QString m_path;
    bool m_canEject = false;
    // The drive's state as last seen. Status reads are const to callers but keep it current.
    mutable std::unique_ptr<Handle> m_handle;
    mutable DiscToc m_toc;
    mutable int m_standFrame = 0;              // where a stopped drive stands; the drive forgets it
    mutable bool m_playing = false;            // a play we started that has not been stopped
    mutable std::future<DiscToc> m_loadingToc; // a disc that appeared, read off the UI thread
    mutable bool m_loadIsStale = false;        // the disc it was started for has gone
    std::future<void> m_closingTray;
};
