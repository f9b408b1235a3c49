// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "player/DiscText.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// A physical CD drive followed through what real drives do every day: a tray opened or closed
// by hand, a disc swapped, a drive that takes seconds to spin up, that another program holds,
// or that is unplugged and plugged back. After every change the disc is read afresh through a
// new handle, because libcdio keeps a disc's table with the handle that read it.
//
// Every call may wait on the drive: a driver uses it from one thread of its own, never from the
// window's.
class DriveHandle
{
public:
    enum class State
    {
        Unknown,       // not looked at yet
        Gone,          // the device path is not there (unplugged), or its descriptor died
        Busy,          // another program holds the drive exclusively
        TrayOpen,      //
        NoDisc,        // tray closed, nothing in it
        BecomingReady, // a disc is spinning up
        BadDisc,       // a disc whose table cannot be played (told once)
        Disc,
    };

    // `readSpeed` caps the drive while a disc is in it, in CD speeds (1 = 75 sectors a second);
    // 0 leaves the drive at its own speed. `devicePath` empty: the first drive the system lists,
    // looked for at every look while there is none (a drive plugged in later). A path that is
    // not there yet (a USB drive not plugged in) is waited for the same way.
    DriveHandle(QString devicePath, int readSpeed);
    ~DriveHandle(); // gives the drive its full speed back

    DriveHandle(const DriveHandle&) = delete;
    DriveHandle& operator=(const DriveHandle&) = delete;

    // Looks at the drive: one or two quick commands while nothing changed; after a change the
    // disc is read afresh. True when what the drive holds (its state, table or names) changed.
    bool look();

    State state() const { return m_state; }
    const DiscToc& toc() const { return m_toc; } // empty unless state() is Disc
    const DiscText& discText() const { return m_text; }
    QString devicePath() const { return m_path; } // empty while no drive has been found
    // Why the drive holds no playable disc, when the user should hear of it (gone, busy, a bad
    // table); given once per change of state, then empty.
    QString takeProblem();

    enum class ReadResult
    {
        Ok,
        Unreadable, // the drive is fine but these sectors are not (a scratch)
        Lost,       // the disc or the drive went away; look() has run and state() tells
    };
    // Reads `count` CD-DA sectors from `lsn` (2352 bytes each, little-endian samples as the drive
    // returns them). Only sectors inside the disc's audio are ever asked for. A drive that is
    // still trying after `limit` is stopped (the kernel aborts the command). On Unreadable,
    // `firstBad` gets the sector the drive named as failing, or -1 when it named none.
    // With `c2` given and a drive that offers C2 error pointers, `c2` gets their bits too: 294
    // bytes a sector, a bit for each byte of audio (the most significant first), set where the
    // drive knows the byte is wrong. It stays empty where the drive offers none.
    ReadResult readAudio(int lsn, int count, std::uint8_t* out, std::chrono::milliseconds limit,
                         int* firstBad = nullptr, std::vector<std::uint8_t>* c2 = nullptr);

    // Opens the tray (after closing our handle, since Linux refuses an eject while the drive is
    // open twice) or closes it; the next look() reads whatever is then in the drive.
    bool eject();
    bool closeTray();

    // The handle for a driver's audio commands; null unless state() is Disc.
    struct _CdIo* cdio() const;

private:
    struct Handle;
    enum class Unit
    {
        Ready,
        Attention, // the disc changed since the last command (sense 6/28)
        Reset,     // the drive was reset, after a command that took too long (sense 6/29)
        BecomingReady,
        TrayOpen,
        NoDisc,
        Error, // no sense: the descriptor may have died
    };

    bool findDrive();
    bool openDevice();
    void closeDevice();
    Unit testUnit();
    bool readDisc(); // on a fresh handle
    bool readText(); // false while the drive is not ready for it yet
    bool givesC2Pointers();
    bool setState(State state, QString problem = {});
    void setSpeed(int speed);

    QString m_path;
    bool m_listed;       // the path is the system's first drive, looked for again while it is gone
    bool m_seen = false; // the path has been opened once: a drive that goes after that is news
    bool m_toldWaiting = false;
    int m_readSpeed;
    std::unique_ptr<Handle> m_handle;
    State m_state = State::Unknown;
    DiscToc m_toc;
    DiscText m_text;
    QString m_problem;
    // A disc whose table the drive gave but not yet its CD-Text (still spinning up): it is held
    // back until the text comes or the patience for that disc runs out.
    DiscToc m_waitingForText;
    std::chrono::steady_clock::time_point m_textDeadline;
};
