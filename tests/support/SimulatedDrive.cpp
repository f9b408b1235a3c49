// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SimulatedDrive.h"

#include <algorithm>

SimulatedDrive::SimulatedDrive() = default;

DiscToc SimulatedDrive::audioDisc(const QList<int>& trackSeconds)
{
    DiscToc toc;
    int frame = kLeadInFrames;
    for (int seconds : trackSeconds) {
        toc.tracks.push_back({frame, true});
        frame += seconds * kFramesPerSecond;
    }
    toc.leadOutFrame = frame;
    return toc;
}

void SimulatedDrive::insertDisc(const DiscToc& toc)
{
    m_disc = toc;
    m_doorOpen = false;
    standAtStart();
}

void SimulatedDrive::removeDisc()
{
    m_disc.reset();
    m_state = DeviceMode::Stopped;
    m_position = 0;
}

void SimulatedDrive::setDoorOpen(bool open)
{
    if (open == m_doorOpen)
        return;
    m_doorOpen = open;
    if (open)
        m_state = DeviceMode::Stopped;
    else
        standAtStart();
}

void SimulatedDrive::setCanEject(bool canEject)
{
    m_canEject = canEject;
}

void SimulatedDrive::setDeviceName(const QString& name)
{
    m_deviceName = name;
}

void SimulatedDrive::setState(DeviceMode state)
{
    if (state == DeviceMode::Stopped || state == DeviceMode::Playing || state == DeviceMode::Paused)
        m_state = state;
}

void SimulatedDrive::standAt(int positionMs)
{
    m_position = std::clamp(positionMs, 0, leadOutMs());
}

void SimulatedDrive::forceMode(std::uint8_t rawMode)
{
    m_forcedMode = rawMode;
}

void SimulatedDrive::releaseMode()
{
    m_forcedMode.reset();
}

void SimulatedDrive::advance(int ms)
{
    if (ms <= 0 || m_state != DeviceMode::Playing || !m_disc || m_doorOpen)
        return;
    // A drive plays on to the end of the audio it plays: the lead-out, or a data track.
    const int runEnd = framesToMs(m_disc->audioRunEndFrame(msToFrames(m_position)));
    const int end = runEnd > m_position ? runEnd : leadOutMs();
    m_position += ms;
    if (m_position >= end) {
        m_position = end;
        m_state = DeviceMode::Stopped;
    }
}

void SimulatedDrive::failByItself(const QString& text)
{
    if (m_state == DeviceMode::Playing || m_state == DeviceMode::Paused)
        m_state = DeviceMode::Stopped;
    m_failure = text;
}

void SimulatedDrive::failUntilRecovered(const QString& text)
{
    failByItself(text);
    if (!m_lasting.contains(text))
        m_lasting << text;
}

void SimulatedDrive::refuse(const QString& command, int code, const QString& text)
{
    m_refusals.insert(command, code);
    m_refusalTexts.insert(code, text);
}

void SimulatedDrive::accept(const QString& command)
{
    m_refusals.remove(command);
}

void SimulatedDrive::acceptAll()
{
    m_refusals.clear();
}

int SimulatedDrive::open()
{
    if (const int code = receive(QStringLiteral("open")))
        return code;
    m_open = true;
    return 0;
}

int SimulatedDrive::close()
{
    if (const int code = receive(QStringLiteral("close")))
        return code;
    if (!m_open)
        return NotOpen;
    m_open = false;
    return 0;
}

int SimulatedDrive::play()
{
    if (const int code = receive(QStringLiteral("play")))
        return code;
    if (const int code = refusalForDiscCommand())
        return code;
    if (m_position < leadOutMs())
        m_state = DeviceMode::Playing;
    return 0;
}

int SimulatedDrive::stop()
{
    if (const int code = receive(QStringLiteral("stop")))
        return code;
    if (const int code = refusalForDiscCommand())
        return code;
    m_state = DeviceMode::Stopped;
    return 0;
}

int SimulatedDrive::pause()
{
    if (const int code = receive(QStringLiteral("pause")))
        return code;
    if (const int code = refusalForDiscCommand())
        return code;
    if (m_state == DeviceMode::Stopped)
        return NotPlaying;
    m_state = DeviceMode::Paused;
    return 0;
}

int SimulatedDrive::resume()
{
    if (const int code = receive(QStringLiteral("resume")))
        return code;
    if (const int code = refusalForDiscCommand())
        return code;
    if (m_state != DeviceMode::Paused)
        return NotPaused;
    m_state = DeviceMode::Playing;
    return 0;
}

int SimulatedDrive::seek(int positionMs)
{
    if (const int code = receive(QStringLiteral("seek %1").arg(positionMs)))
        return code;
    if (const int code = refusalForDiscCommand())
        return code;
    if (positionMs < 0 || positionMs > leadOutMs())
        return OutOfRange;
    m_position = positionMs;
    m_state = DeviceMode::Stopped;
    return 0;
}

int SimulatedDrive::openDoor()
{
    if (const int code = receive(QStringLiteral("openDoor")))
        return code;
    if (!m_open)
        return NotOpen;
    if (!m_canEject)
        return CannotEject;
    setDoorOpen(true);
    return 0;
}

int SimulatedDrive::closeDoor()
{
    if (const int code = receive(QStringLiteral("closeDoor")))
        return code;
    if (!m_open)
        return NotOpen;
    setDoorOpen(false);
    return 0;
}

int SimulatedDrive::playBurst(int)
{
    if (m_open && !refusalForDiscCommand() && m_state != DeviceMode::Playing)
        m_bursts.append(m_position);
    return 0;
}

std::uint8_t SimulatedDrive::mode() const
{
    if (m_forcedMode)
        return *m_forcedMode;
    if (m_doorOpen)
        return std::uint8_t(DeviceMode::Open);
    if (!m_disc)
        return std::uint8_t(DeviceMode::NotReady);
    return std::uint8_t(m_state);
}

DiscToc SimulatedDrive::toc() const
{
    return m_disc && !m_doorOpen ? *m_disc : DiscToc();
}

QString SimulatedDrive::errorText(int code) const
{
    if (m_refusalTexts.contains(code))
        return m_refusalTexts.value(code);
    switch (code) {
    case NotOpen:
        return QStringLiteral("The simulated drive is not open");
    case NoDisc:
        return QStringLiteral("There is no disc in the simulated drive");
    case DoorOpen:
        return QStringLiteral("The simulated drive's door is open");
    case NotPlaying:
        return QStringLiteral("The simulated drive is not playing");
    case NotPaused:
        return QStringLiteral("The simulated drive is not paused");
    case OutOfRange:
        return QStringLiteral("The position is outside the disc");
    case CannotEject:
        return QStringLiteral("The simulated drive cannot eject");
    default:
        return {};
    }
}

// Logs the command and gives the code the test made it return, 0 for none.
int SimulatedDrive::receive(const QString& entry)
{
    m_log.append(entry);
    return m_refusals.value(entry.section(QLatin1Char(' '), 0, 0), 0);
}

int SimulatedDrive::refusalForDiscCommand() const
{
    if (!m_open)
        return NotOpen;
    if (m_doorOpen)
        return DoorOpen;
    if (!m_disc)
        return NoDisc;
    return 0;
}

int SimulatedDrive::leadOutMs() const
{
    return m_disc ? framesToMs(m_disc->leadOutFrame) : 0;
}

void SimulatedDrive::standAtStart()
{
    m_state = DeviceMode::Stopped;
    m_position = m_disc && !m_disc->empty() ? framesToMs(m_disc->firstAudioFrame()) : 0;
}
