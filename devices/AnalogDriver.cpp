// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/AnalogDriver.h"

#include "devices/AnalogDrive.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

using Clock = AnalogStatus::Clock;
using Kind = AnalogCommand::Kind;
using Order = std::optional<AnalogCommand>;

} // namespace

AnalogDriver::AnalogDriver(const QString& devicePath) : m_path(devicePath) {}

AnalogDriver::~AnalogDriver()
{
    if (m_started)
        m_started->end();
}

int AnalogDriver::open()
{
    if (!m_started) {
        // No path: the first drive the system lists, or the first plugged in later. A device
        // node that is not there yet is waited for as well; any other missing path is a mistake.
        const QFileInfo info(m_path);
        if (!m_path.isEmpty() && !info.exists() &&
            !info.absoluteFilePath().startsWith(QLatin1String("/dev/")))
            return NoSuchDrive;
        m_started = DriveWorker::launch<AnalogDrive>(m_path);
        // The window asks at once whether there is a disc (and grows when there is one): a drive
        // that answers quickly is given the time to, one that takes longer shows its disc later.
        m_started->waitForFirstLook(FirstLookPatience);
    }
    m_drive = m_started.get();
    return 0;
}

int AnalogDriver::close()
{
    if (!m_drive)
        return NotOpen;
    m_drive = nullptr;
    return 0;
}

template <typename Change> int AnalogDriver::command(Change&& change)
{
    return m_drive ? m_drive->command(std::forward<Change>(change)) : int(NotOpen);
}

bool AnalogDriver::canEject() const
{
    return m_drive && m_drive->read([](const AnalogStatus& s) { return s.canEject; });
}

int AnalogDriver::play()
{
    return command([](AnalogStatus& s, Order& order) {
        if (s.toc.empty())
            return int(NoDisc);
        const Clock::time_point now = Clock::now();
        // The lead-in before track 1 is not played: it starts with track 1.
        const int start = std::max(s.frameAt(now), s.toc.tracks.front().startFrame);
        if (start >= s.toc.audioEndFrame())
            return 0; // at the end of the disc's music nothing is left to play
        // A drive refuses to play a data track, and stops where one begins.
        if (!s.toc.audioAt(start))
            return int(NotAudio);
        s.mode = DeviceMode::Playing;
        s.frame = start;
        s.at = now;
        s.ownPlay = true;
        s.playEnd = s.toc.audioRunEndFrame(start);
        order = AnalogCommand{Kind::Play, start, s.playEnd};
        return 0;
    });
}

int AnalogDriver::stop()
{
    return command([](AnalogStatus& s, Order& order) {
        if (s.toc.empty())
            return 0; // nothing plays
        const Clock::time_point now = Clock::now();
        s.frame = s.frameAt(now);
        s.at = now;
        s.mode = DeviceMode::Stopped;
        s.ownPlay = false;
        order = AnalogCommand{Kind::Stop};
        return 0;
    });
}

int AnalogDriver::pause()
{
    return command([](AnalogStatus& s, Order& order) {
        if (s.mode != DeviceMode::Playing)
            return int(NotPlaying);
        const Clock::time_point now = Clock::now();
        s.frame = s.frameAt(now);
        s.at = now;
        s.mode = DeviceMode::Paused;
        order = AnalogCommand{Kind::Pause};
        return 0;
    });
}

int AnalogDriver::resume()
{
    return command([](AnalogStatus& s, Order& order) {
        if (s.mode != DeviceMode::Paused)
            return int(NotPaused);
        s.at = Clock::now();
        s.mode = DeviceMode::Playing;
        order = AnalogCommand{Kind::Resume};
        return 0;
    });
}

int AnalogDriver::seek(int positionMs)
{
    return command([positionMs](AnalogStatus& s, Order& order) {
        if (s.toc.empty())
            return int(NoDisc);
        const int frame = msToFrames(positionMs);
        if (positionMs < 0 || frame > s.toc.leadOutFrame)
            return int(OutOfRange);
        const bool active = s.mode == DeviceMode::Playing || s.mode == DeviceMode::Paused;
        s.at = Clock::now();
        s.frame = frame;
        if (!active) {
            s.ownPlay = false; // a finished play must not move the position to the lead-out later
            return 0;          // a stopped drive has no head position to keep; play() starts here
        }
        // A drive in play moves there and holds, paused.
        const int start = std::max(frame, s.toc.tracks.front().startFrame);
        if (start >= s.toc.audioEndFrame() || !s.toc.audioAt(start)) {
            s.mode = DeviceMode::Stopped;
            s.ownPlay = false;
            order = AnalogCommand{Kind::Stop};
            return 0;
        }
        s.mode = DeviceMode::Paused;
        s.frame = start;
        s.playEnd = s.toc.audioRunEndFrame(start);
        order = AnalogCommand{Kind::Hold, start, s.playEnd};
        return 0;
    });
}

int AnalogDriver::openDoor()
{
    return command([](AnalogStatus& s, Order& order) {
        if (!s.canEject)
            return int(CannotEject);
        // The drive stops and the disc goes with the tray: nothing queued after is for it.
        s.mode = DeviceMode::Open;
        s.toc = {};
        s.text = {};
        s.frame = 0;
        s.ownPlay = false;
        ++s.disc;
        order = AnalogCommand{Kind::OpenTray};
        return 0;
    });
}

int AnalogDriver::closeDoor()
{
    // The tray takes seconds to close; the looks that follow show the disc.
    return command([](AnalogStatus&, Order& order) {
        order = AnalogCommand{Kind::CloseTray};
        return 0;
    });
}

std::uint8_t AnalogDriver::mode() const
{
    if (!m_drive)
        return std::uint8_t(DeviceMode::NotReady);
    return std::uint8_t(m_drive->takeMode());
}

int AnalogDriver::position() const
{
    if (!m_drive)
        return 0;
    const Clock::time_point now = Clock::now();
    return framesToMs(m_drive->read([now](const AnalogStatus& s) { return s.frameAt(now); }));
}

DiscToc AnalogDriver::toc() const
{
    return m_drive ? m_drive->read([](const AnalogStatus& s) { return s.toc; }) : DiscToc();
}

DiscText AnalogDriver::discText() const
{
    return m_drive ? m_drive->read([](const AnalogStatus& s) { return s.text; }) : DiscText();
}

QString AnalogDriver::takeFailure()
{
    return m_drive ? m_drive->takeFailure() : QString();
}

QStringList AnalogDriver::lastingFailures() const
{
    return m_drive ? m_drive->lastingFailures() : QStringList();
}

QString AnalogDriver::errorText(int code) const
{
    switch (code) {
    case NoDrive:
        return QStringLiteral("No CD drive found");
    case NoSuchDrive:
        return QStringLiteral("The CD drive \"%1\" does not exist").arg(m_path);
    case CannotOpen:
        return QStringLiteral("The CD drive \"%1\" cannot be opened").arg(m_path);
    case NotOpen:
        return QStringLiteral("The CD drive is not open");
    case NoDisc:
        return QStringLiteral("There is no audio disc in the drive");
    case NotAudio:
        return QStringLiteral("The track is not an audio track");
    case NotPlaying:
        return QStringLiteral("The CD drive is not playing");
    case NotPaused:
        return QStringLiteral("The CD drive is not paused");
    case OutOfRange:
        return QStringLiteral("The position is outside the disc");
    case DriveRefused:
        return QStringLiteral("The CD drive refused the command");
    case CannotEject:
        return QStringLiteral("The CD drive cannot eject the disc");
    default:
        return {};
    }
}
