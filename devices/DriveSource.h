// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/AudioSource.h"
#include "devices/C2Concealer.h"
#include "devices/DamageSearch.h"
#include "devices/DriveHandle.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A physical CD drive as the digital drive's audio source. The drive is looked at about once a
// second from the reader thread, which alone touches it (DriveHandle follows trays, disc
// changes, spin-ups, busy and unplugged drives). The window's thread reads only the copies
// kept here under a lock of their own.
//
// Reading against the clock: a drive may take a second or more to give up on a damaged sector.
// After a failure the reader looks for the end of the damage with single-sector probes, each
// cut short after a bounded time, and one drive command per read() call, so that a user's
// command waits for one probe at most and the music is never held up for more than that: the
// reader plays what is not read in time as silence. What stays unreadable is reported once per
// track.
class DriveSource : public AudioSource
{
public:
    // `devicePath` empty: the system's first CD drive, looked for on the reader thread until
    // one is plugged in. A device node that is not there yet is waited for too; nullptr with a
    // message for any other path that does not exist. The drive itself is first asked on the
    // reader thread. `readSpeed` caps the drive while it reads (in CD speeds; 0 leaves the
    // drive at its own).
    static std::unique_ptr<DriveSource> open(const QString& devicePath, int readSpeed,
                                             QString* error);

    bool doorOpen() const override; // looks at the drive
    DiscToc toc() const override;   // as last looked at
    int read(int frame, int count, std::uint8_t* out) override;
    QString errorText() const override;
    QString takeWarning() override;
    DiscText discText() const override;
    bool slowToAnswer() const override { return true; }
    std::chrono::milliseconds slowestRead() const override;
    // A drive rests between reads: a long read-ahead lets it spin down in between.
    std::size_t readAheadBytes() const override;

    bool canEject() const override { return true; }
    bool eject() override;
    bool closeTray() override;

    QString devicePath() const { return m_drive.devicePath(); } // on the reader thread

private:
    DriveSource(const QString& devicePath, int readSpeed);
    void publish() const; // copies what the drive holds for the window's thread
    void warnOnce(const QString& text) const;
    int readAudio(const DiscToc& disc, int frame, int count, std::uint8_t* out);
    void warnUnreadable(int track);
    void conceal(int track, int frame, int count, std::uint8_t* audio);
    void tellConcealed();

    mutable DriveHandle m_drive; // the reader thread's alone

    mutable std::mutex m_state; // guards the copies below
    mutable DiscToc m_toc;
    mutable DiscText m_discText;
    mutable bool m_trayOpen = false;
    mutable QString m_warning;
    QString m_error;               // why the last closeTray() failed
    mutable int m_warnedTrack = 0; // the last track reported as unreadable in parts
    DamageSearch m_damage;         // the reader thread's alone
    std::vector<std::uint8_t> m_probe;
    // Samples the drive flags in its C2 error pointers are hidden (the reader thread's alone).
    std::vector<std::uint8_t> m_c2;
    C2Concealer m_concealer;
    int m_concealedUpTo = -1; // the frame after the last one concealed
    int m_concealedTrack = 0;
    C2Concealer::Counts m_concealed;                     // in m_concealedTrack so far
    std::chrono::steady_clock::duration m_failureTime{}; // of the last read the drive failed
};
