// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "player/DiscText.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// What the window's thread knows of an analog drive: what the drive thread last saw, changed at
// once by each command to what the command will make of it.
struct AnalogStatus
{
    using Clock = std::chrono::steady_clock;

    DeviceMode mode = DeviceMode::NotReady;
    int frame = 0;        // where the drive stands; while playing, where it was at `at`
    Clock::time_point at; // when `frame` was true
    DiscToc toc;          // empty while there is no playable disc
    DiscText text;
    // Until the drive tells otherwise: the player asks once, right after open().
    bool canEject = true;
    bool ownPlay = false;   // a play of ours not stopped since: its end moves `frame` to playEnd
    int playEnd = 0;        // where that play ends: the lead-out, or where a data track begins
    std::uint32_t disc = 0; // changes whenever another disc, or none, shows
    // One disc swapped for another between two looks: the next mode read says not ready once,
    // as a drive does while its tray moves, so the poll forgets the old disc first.
    bool swapUnseen = false;

    // Where the drive is at `now`: a playing drive moves on between two reads of its subchannel,
    // never past the end of its play.
    int frameAt(Clock::time_point now) const;
};

// What the drive thread tells the drive for a command, worked out when the command was given.
struct AnalogCommand
{
    enum class Kind
    {
        Play,  // from `from` to `to`
        Stop,  //
        Pause, //
        Resume,
        Hold, // plays from `from` to `to` and pauses at once: a seek on a playing or paused drive
        OpenTray,
        CloseTray,
    };

    Kind kind = Kind::Stop;
    int from = 0;
    int to = 0;
    std::uint32_t disc = 0; // the disc it was meant for: one for another disc is dropped
};

// The drive thread of an analog drive: the only thread that calls libcdio. It looks at the drive
// (DriveHandle) about once a second, reads the subchannel about five times a second while the
// drive plays or holds paused, once a second otherwise, and carries out commands in the order
// they were given. Every call here takes only a lock that the drive thread never holds while it
// waits on the drive.
class AnalogDrive
{
public:
    explicit AnalogDrive(QString devicePath); // starts the thread
    // Stops the thread: commands not yet begun are dropped (a command the drive is carrying out
    // ends first). Sends nothing to the drive, so a disc that plays plays on.
    ~AnalogDrive();

    AnalogDrive(const AnalogDrive&) = delete;
    AnalogDrive& operator=(const AnalogDrive&) = delete;

    // Runs `look` on the status under the lock; for the few fields a status read needs, without
    // copying a table.
    template <typename Look> auto read(Look&& look) const
    {
        std::lock_guard lock(m_mutex);
        return look(m_status);
    }

    // Waits at most `patience` for the drive thread's first look at the drive: a drive that
    // answers quickly shows its disc to the window's first question.
    bool waitForFirstLook(std::chrono::milliseconds patience);

    // The mode a status read reports: not ready once after a swap (AnalogStatus::swapUnseen).
    DeviceMode takeMode()
    {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_status.swapUnseen, false))
            return DeviceMode::NotReady;
        return m_status.mode;
    }

    // A command: `change(status, order)` checks the status, changes it to what the command will
    // make of it and sets `order` to what the drive is to be told; it returns 0 or an error code.
    // All of it happens under one lock, so a subchannel read begun before cannot undo it.
    template <typename Change> int command(Change&& change)
    {
        std::optional<AnalogCommand> order;
        {
            std::lock_guard lock(m_mutex);
            const int code = change(m_status, order);
            if (code != 0)
                return code;
            ++m_generation;
            if (order)
                queueLocked(*order);
        }
        if (order)
            m_wake.notify_one();
        return 0;
    }

    // What went wrong by itself since the last call, once; empty when nothing did.
    QString takeFailure();

private:
    struct Loop;

    void queueLocked(AnalogCommand order);
    void run();
    void carryOut(Loop& loop, const AnalogCommand& command);
    bool audioCommand(Loop& loop, const AnalogCommand& command);
    void look(Loop& loop);
    void readCapabilities(Loop& loop);
    void publishDisc(Loop& loop, std::uint64_t trayCommands);
    void readSubchannel(Loop& loop, std::uint64_t generation);
    void tell(const QString& text, bool log);

    const QString m_path;

    mutable std::mutex m_mutex; // guards everything below; never held while the drive is asked
    std::condition_variable m_wake;
    std::condition_variable m_looked; // the first look is done
    bool m_lookedOnce = false;
    AnalogStatus m_status;
    std::deque<AnalogCommand> m_queue;
    std::uint64_t m_generation = 0; // bumped by every command: older subchannel reads are dropped
    // Bumped by every tray command: what a look begun before saw of the drive is not shown.
    std::uint64_t m_trayCommands = 0;
    QStringList m_failures; // not yet taken
    bool m_stopping = false;

    std::thread m_thread; // last: it starts once everything above is there
};
