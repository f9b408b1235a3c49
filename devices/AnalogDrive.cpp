// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/AnalogDrive.h"

#include "devices/DevicesLog.h"
#include "devices/DriveHandle.h"

#include <QFile>

// cdio.h comes first: the other libcdio headers rely on its types.
// clang-format off
#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/mmc.h>
// clang-format on

#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = AnalogStatus::Clock;
using Kind = AnalogCommand::Kind;

// Often enough for a position display that moves smoothly with the clock in between, seldom
// enough that a slow drive is not kept from its own work.
constexpr auto kReadWhileActive = 200ms;
constexpr auto kReadWhileIdle = 1s;
// Failures nobody has taken yet: a window that never asks must not make the list grow for ever.
constexpr qsizetype kMaxFailures = 8;

msf_t toMsf(int frame)
{
    msf_t msf;
    cdio_lba_to_msf(frame, &msf);
    return msf;
}

QString refusal(Kind kind, const QString& path)
{
    // In the order of AnalogCommand::Kind.
    static const char* const what[] = {"refused to play",
                                       "refused to stop",
                                       "refused to pause",
                                       "refused to resume",
                                       "refused to move to the position",
                                       "did not open its tray",
                                       "did not close its tray"};
    return QStringLiteral("The CD drive %1 %2").arg(path, QLatin1String(what[int(kind)]));
}

bool isActive(DeviceMode mode)
{
    return mode == DeviceMode::Playing || mode == DeviceMode::Paused;
}

bool isTrayCommand(Kind kind)
{
    return kind == Kind::OpenTray || kind == Kind::CloseTray;
}

} // namespace

int AnalogStatus::frameAt(Clock::time_point now) const
{
    if (mode != DeviceMode::Playing || toc.empty())
        return frame;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
    const std::int64_t moved = frame + std::int64_t(msToFrames(std::max<std::int64_t>(elapsed, 0)));
    return int(std::min<std::int64_t>(moved, playEnd > 0 ? playEnd : toc.leadOutFrame));
}

// A drive plays at 1x whatever read speed is set.
AnalogDrive::AnalogDrive(QString devicePath)
    : m_path(std::move(devicePath)), m_drive(std::make_unique<DriveHandle>(m_path, 0))
{
    lookSoon(); // the first look at once
}

void AnalogDrive::release()
{
    m_drive.reset();
}

QString AnalogDrive::takeFailure()
{
    std::lock_guard lock(m_mutex);
    const QString text = m_failures.join(QLatin1Char('\n'));
    m_failures.clear();
    return text;
}

QStringList AnalogDrive::lastingFailures() const
{
    std::lock_guard lock(m_mutex);
    return m_lastingProblem.isEmpty() ? QStringList() : QStringList{m_lastingProblem};
}

void AnalogDrive::queueLocked(AnalogCommand order)
{
    order.disc = m_status.disc;
    if (isTrayCommand(order.kind))
        order.tray = ++m_trayCommands;
    post([this, order] { carryOut(order); });
}

void AnalogDrive::tell(const QString& text, bool log)
{
    if (log)
        qCWarning(lcDevices).noquote() << text;
    std::lock_guard lock(m_mutex);
    if (!m_failures.isEmpty() && m_failures.last() == text)
        return;
    if (m_failures.size() >= kMaxFailures)
        m_failures.removeFirst();
    m_failures.append(text);
}

DriveWorker::Clock::time_point AnalogDrive::work()
{
    if (!m_drive->cdio())
        return Clock::time_point::max(); // until a look finds a disc
    if (Clock::now() < m_nextRead)
        return m_nextRead;
    std::unique_lock lock(m_mutex);
    const std::uint64_t generation = m_generation;
    lock.unlock();
    readSubchannel(generation);
    return {};
}

void AnalogDrive::carryOut(const AnalogCommand& command)
{
    {
        // The tray goes where the last press sends it: presses the drive has not begun on are
        // not worth seconds of a tray going back and forth.
        std::lock_guard lock(m_mutex);
        if (isTrayCommand(command.kind) ? command.tray != m_trayCommands
                                        : command.disc != m_status.disc)
            return;
    }
    bool done = false;
    switch (command.kind) {
    case Kind::OpenTray:
    case Kind::CloseTray:
        done = command.kind == Kind::OpenTray ? m_drive->eject() : m_drive->closeTray();
        // What the tray holds now; after a refused eject, the disc that stayed.
        lookSoon();
        break;
    default:
        done = audioCommand(command);
        // The status ran ahead of the drive (a play starts from where the command was given):
        // the next read soon shows where it really is.
        m_nextRead = std::min(m_nextRead, Clock::now() + kReadWhileActive);
        break;
    }
    if (!done) {
        tell(refusal(command.kind, m_drive->devicePath()), true);
        m_nextRead = Clock::now(); // the status shows what the drive does instead
    }
}

bool AnalogDrive::audioCommand(const AnalogCommand& command)
{
    CdIo_t* cdio = m_drive->cdio();
    if (!cdio) { // the handle went with a refused eject: a look opens a fresh one
        lookNow();
        cdio = m_drive->cdio();
        if (!cdio)
            return false;
    }
    msf_t from = toMsf(command.from);
    msf_t to = toMsf(command.to);
    switch (command.kind) {
    case Kind::Play:
        return cdio_audio_play_msf(cdio, &from, &to) == DRIVER_OP_SUCCESS;
    case Kind::Stop:
        return cdio_audio_stop(cdio) == DRIVER_OP_SUCCESS;
    case Kind::Pause:
        return cdio_audio_pause(cdio) == DRIVER_OP_SUCCESS;
    case Kind::Resume:
        return cdio_audio_resume(cdio) == DRIVER_OP_SUCCESS;
    case Kind::Hold:
        // Stopping instead would spin the disc down, and the next play would wait for it.
        return cdio_audio_play_msf(cdio, &from, &to) == DRIVER_OP_SUCCESS &&
               cdio_audio_pause(cdio) == DRIVER_OP_SUCCESS;
    case Kind::OpenTray:
    case Kind::CloseTray:
        break;
    }
    return false;
}

void AnalogDrive::look()
{
    std::uint64_t trayCommands = 0;
    {
        std::lock_guard lock(m_mutex);
        trayCommands = m_trayCommands;
    }
    m_drive->look();
    // DriveHandle has logged it already.
    const QString problem = m_drive->takeProblem();
    if (!problem.isEmpty())
        tell(problem, false);
    {
        // A problem holds until the drive is found in another state.
        std::lock_guard lock(m_mutex);
        if (!problem.isEmpty()) {
            m_lastingProblem = problem;
            m_problemState = m_drive->state();
        } else if (m_drive->state() != m_problemState) {
            m_lastingProblem.clear();
        }
    }
    readCapabilities();
    publishDisc(trayCommands);
}

// Once each time the drive is opened afresh: a drive plugged back in may be another drive.
void AnalogDrive::readCapabilities()
{
    using State = DriveHandle::State;
    const State state = m_drive->state();
    if (state == State::Unknown || state == State::Gone || state == State::Busy) {
        m_capabilitiesRead = false;
        return;
    }
    if (std::exchange(m_capabilitiesRead, true))
        return;
    cdio_drive_read_cap_t read = 0;
    cdio_drive_write_cap_t write = 0;
    cdio_drive_misc_cap_t misc = 0;
    cdio_get_drive_cap_dev(QFile::encodeName(m_drive->devicePath()).constData(), &read, &write,
                           &misc);
    const bool known = !(misc & (CDIO_DRIVE_CAP_ERROR | CDIO_DRIVE_CAP_UNKNOWN));
    const bool canEject = known && (misc & CDIO_DRIVE_CAP_MISC_EJECT);
    std::lock_guard lock(m_mutex);
    m_status.canEject = canEject;
}

// What the drive holds, as DriveHandle last saw it, replaces what the status shows, after every
// look rather than after a change only: a tray command changes the status ahead of the drive,
// and a refused one must not leave it wrong. Unless a tray command came since the look began:
// the disc the look saw may be going out.
void AnalogDrive::publishDisc(std::uint64_t trayCommands)
{
    const DriveHandle& drive = *m_drive;
    const bool disc = drive.state() == DriveHandle::State::Disc;
    DiscToc toc = disc ? drive.toc() : DiscToc();
    DiscText text = disc ? drive.discText() : DiscText();
    const DeviceMode empty =
        drive.state() == DriveHandle::State::TrayOpen ? DeviceMode::Open : DeviceMode::NotReady;
    std::lock_guard lock(m_mutex);
    if (trayCommands != m_trayCommands)
        return;
    m_status.text = std::move(text);
    if (toc != m_status.toc) {
        ++m_status.disc;
        m_status.swapUnseen = !toc.empty() && !m_status.toc.empty();
        m_status.mode = disc ? DeviceMode::Stopped : empty;
        m_status.frame = disc ? toc.firstAudioFrame() : 0; // a disc stands at its music
        m_status.at = Clock::now();
        m_status.ownPlay = false;
        m_status.toc = std::move(toc);
        m_nextRead = Clock::now(); // the drive may be playing it already
    } else if (!disc) {
        m_status.mode = empty;
    }
}

void AnalogDrive::readSubchannel(std::uint64_t generation)
{
    cdio_subchannel_t sub{};
    const bool answered = cdio_audio_read_subchannel(m_drive->cdio(), &sub) == DRIVER_OP_SUCCESS;
    const Clock::time_point now = Clock::now();
    if (!answered) {
        // The disc or the drive may be gone: a look tells, and until then no quick reads.
        lookSoon();
        m_nextRead = now + kReadWhileIdle;
        return;
    }
    bool stoppedOnError = false;
    {
        std::lock_guard lock(m_mutex);
        AnalogStatus& status = m_status;
        if (generation == m_generation && !status.toc.empty()) {
            const int frame =
                std::clamp(cdio_msf_to_lba(&sub.abs_addr), 0, status.toc.leadOutFrame);
            switch (sub.audio_status) {
            case CDIO_MMC_READ_SUB_ST_PLAY:
                status.mode = DeviceMode::Playing;
                status.frame = frame;
                break;
            case CDIO_MMC_READ_SUB_ST_PAUSED:
                status.mode = DeviceMode::Paused;
                status.frame = frame;
                break;
            default: {
                // A drive tells of a finished play once; one we did not hear of shows as a play
                // that ran past the lead-out.
                const int end = status.playEnd > 0 ? status.playEnd : status.toc.leadOutFrame;
                const bool completed =
                    sub.audio_status == CDIO_MMC_READ_SUB_ST_COMPLETED ||
                    (status.mode == DeviceMode::Playing && status.frameAt(now) >= end);
                if (status.ownPlay && completed)
                    status.frame = end;
                stoppedOnError = status.ownPlay && sub.audio_status == CDIO_MMC_READ_SUB_ST_ERROR;
                status.mode = DeviceMode::Stopped;
                status.ownPlay = false;
                break;
            }
            }
            status.at = now;
        }
        m_nextRead = now + (isActive(status.mode) ? kReadWhileActive : kReadWhileIdle);
    }
    if (stoppedOnError)
        tell(QStringLiteral("The CD drive %1 stopped playing: it could not read the disc")
                 .arg(m_drive->devicePath()),
             true);
}
