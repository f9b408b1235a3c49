// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mpris/RemotePlayer.h"

#include <QStringList>

// A player stand-in for the remote control: a state the test sets, and every command written
// down ("play", "seek 1500", "loop Track", ...).
class RecordingRemote : public RemotePlayer
{
public:
    RemoteState current;
    std::int64_t position = 0;
    QStringList commands;

    // A disc of one named track of `lengthMs`, playing, every button enabled.
    static RemoteState playingTrack(std::int64_t lengthMs = 180000)
    {
        RemoteState state;
        state.playback = RemoteState::Playback::Playing;
        state.discId = QStringLiteral("0300");
        state.track = 1;
        state.trackLengthMs = lengthMs;
        state.title = QStringLiteral("Açılış");
        state.canPlay = state.canPause = state.canStop = true;
        state.canGoNext = state.canGoPrevious = state.canSeek = true;
        state.volumeSettable = true;
        return state;
    }

    RemoteState state() const override { return current; }
    std::int64_t positionMs() const override { return position; }
    void play() override { commands << QStringLiteral("play"); }
    void pause() override { commands << QStringLiteral("pause"); }
    void stop() override { commands << QStringLiteral("stop"); }
    void next() override { commands << QStringLiteral("next"); }
    void previous() override { commands << QStringLiteral("previous"); }
    void seek(std::int64_t ms) override
    {
        commands << QStringLiteral("seek %1").arg(ms);
        position = ms;
    }
    void setLoop(RemoteState::Loop loop) override
    {
        static const char* names[] = {"None", "Track", "Playlist"};
        commands << QStringLiteral("loop %1").arg(QLatin1String(names[int(loop)]));
    }
    void setVolume(double volume) override { commands << QStringLiteral("volume %1").arg(volume); }
    void raise() override { commands << QStringLiteral("raise"); }
    void quit() override { commands << QStringLiteral("quit"); }
};
