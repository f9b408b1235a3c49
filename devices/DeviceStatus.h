// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "record/AudioCd.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

// Everything a status read of the digital drive answers, as one snapshot: the reader thread
// publishes the door and the disc, the sound server's thread what is heard, the commands the
// transport. Each writer changes it as a whole under one small lock; readers copy it.
struct DeviceStatus
{
    using Clock = std::chrono::steady_clock;
    static constexpr int SampleRate = AudioCd::SampleRate;

    bool sourceOpen = false;
    bool doorOpen = false;
    DiscToc toc;
    DeviceMode transport = DeviceMode::Stopped; // Stopped, Playing or Paused

    std::int64_t standSample = 0; // where the device stands while it does not play
    // While playing: the sample heard at heardAt, moving on with the clock once the server
    // plays (advancing), never past the last sample handed to the server.
    std::int64_t heardSample = 0;
    Clock::time_point heardAt;
    std::int64_t heardLimit = 0;
    bool advancing = false;
    // Playing, but the sound server went away: nothing is heard, the position stands, and the
    // sound starts again from there once a server answers.
    bool waitingForServer = false;

    int lastError = 0; // what ended the last playback by itself; cleared by the next start
    QString lastErrorText;

    // Failures not yet told to the user, oldest first. A failure of the same kind as the last
    // one told is not told again until sound has been heard since (or the disc changed).
    QStringList untold;
    QString toldKind;
    // Failures told since sound was last heard (or the disc changed): they still hold.
    QStringList lasting;

    bool hasDisc() const { return sourceOpen && !doorOpen && !toc.empty(); }

    DeviceMode mode() const
    {
        if (doorOpen)
            return DeviceMode::Open;
        if (!hasDisc())
            return DeviceMode::NotReady;
        return transport;
    }

    std::int64_t heardNow(Clock::time_point now = Clock::now()) const
    {
        if (transport != DeviceMode::Playing)
            return standSample;
        if (!advancing)
            return heardSample;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - heardAt);
        const std::int64_t moved =
            std::max<std::int64_t>(0, elapsed.count()) * SampleRate / 1000000;
        return std::min(heardSample + moved, std::max(heardLimit, heardSample));
    }

    // True when the failure is news and will be told.
    bool fail(int error, const QString& kind, const QString& text)
    {
        lastError = error;
        lastErrorText = text;
        return tell(kind, text);
    }

    bool tell(const QString& kind, const QString& text)
    {
        if (kind == toldKind)
            return false;
        toldKind = kind;
        if (untold.size() < 4)
            untold << text;
        if (!lasting.contains(text) && lasting.size() < 4)
            lasting << text;
        return true;
    }

    // Sound was heard again, a server answers again, or the disc changed: what was told is
    // over, and the next failure is news.
    void recovered()
    {
        toldKind.clear();
        lasting.clear();
    }
};

class StatusBoard
{
public:
    DeviceStatus snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

    // Runs `change` on the status under the lock; it must not wait on anything.
    template <typename Change> auto update(Change change)
    {
        std::lock_guard lock(m_mutex);
        return change(m_status);
    }

private:
    mutable std::mutex m_mutex;
    DeviceStatus m_status;
};
