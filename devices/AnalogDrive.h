// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/DriveHandle.h"
#include "devices/DriveWorker.h"
#include "player/CdAudioDriver.h"
#include "player/DiscText.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
    std::uint64_t tray = 0; // which press of a tray button it is: only the last one counts
};

// The drive thread of an analog drive: the only thread that calls libcdio. It looks at the drive
// (DriveHandle) about once a second, reads the subchannel about five times a second while the
// drive plays or holds paused, once a second otherwise, and carries out commands in the order
// they were given. Every call here takes only a lock that the drive thread never holds while it
// waits on the drive. It runs from launch() until end(), which drops the commands not yet begun,
// sends nothing to the drive (a disc that plays plays on) and never waits for the thread.
class AnalogDrive : public DriveWorker
{
public:
    explicit AnalogDrive(QString devicePath); // through DriveWorker::launch()

    // Runs `look` on the status under the lock; for the few fields a status read needs, without
    // copying a table.
    template <typename Look> auto read(Look&& look) const
    {
        std::lock_guard lock(m_mutex);
        return look(m_status);
    }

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
        std::lock_guard lock(m_mutex);
        const int code = change(m_status, order);
        if (code != 0)
            return code;
        ++m_generation;
        if (order)
            queueLocked(*order);
        return 0;
    }

    // What went wrong by itself since the last call, once; empty when nothing did.
    QString takeFailure();
    // The drive's problem last told (gone, in use by another program) while the drive is still
    // as it was then.
    QStringList lastingFailures() const;

private:
    void look() override;
    Clock::time_point work() override;
    void release() override;
    void queueLocked(AnalogCommand order);
    void carryOut(const AnalogCommand& command);
    bool audioCommand(const AnalogCommand& command);
    void readCapabilities();
    void publishDisc(std::uint64_t trayCommands);
    void readSubchannel(std::uint64_t generation);
    void tell(const QString& text, bool log);

    const QString m_path;
    // The drive thread's own: the drive, when its subchannel is next read, and whether the
    // capabilities of the drive as last opened have been read.
    std::unique_ptr<DriveHandle> m_drive;
    Clock::time_point m_nextRead;
    bool m_capabilitiesRead = false;

    mutable std::mutex m_mutex; // guards everything below; never held while the drive is asked
    AnalogStatus m_status;
    std::uint64_t m_generation = 0; // bumped by every command: older subchannel reads are dropped
    // Bumped by every tray command: what a look begun before saw of the drive is not shown.
    std::uint64_t m_trayCommands = 0;
    QStringList m_failures; // not yet taken
    QString m_lastingProblem;
    DriveHandle::State m_problemState = DriveHandle::State::Unknown;
};
