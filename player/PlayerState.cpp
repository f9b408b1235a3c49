// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerState.h"

#include "player/MediaPlayer.h"

TPlayerState QueryPlayerState(const TMediaPlayer& player)
{
    switch (static_cast<DeviceMode>(player.Mode() & 0x7F)) {
    case DeviceMode::NotReady:
    case DeviceMode::Recording:
    case DeviceMode::Seeking:
    case DeviceMode::Open:
        return psNoDisc;
    case DeviceMode::Stopped:
        return PlayerState == psPaused ? psPaused : psStopped;
    case DeviceMode::Playing:
        return psPlaying;
    case DeviceMode::Paused:
        return psPaused;
    }
    return PlayerState;
}

int PollIntervalFor(TPlayerState state)
{
    return state == psPlaying ? 200 : 1000;
}
