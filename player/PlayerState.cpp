// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerState.h"

#include "player/MediaPlayer.h"

TPlayerState QueryPlayerState(const TMediaPlayer& player, TPlayerState current)
{
    switch (static_cast<DeviceMode>(player.Mode() & 0x7F)) {
    case DeviceMode::NotReady:
    case DeviceMode::Recording:
    case DeviceMode::Seeking:
    case DeviceMode::Open:
        return psNoDisc;
    case DeviceMode::Stopped:
        return current == psPaused ? psPaused : psStopped;
    case DeviceMode::Playing:
        return psPlaying;
    case DeviceMode::Paused:
        return psPaused;
    }
    return current;
}

bool TransportAllows(TPlayerState layout, TransportCommand command)
{
    // Columns: initial or no disc, playing, stopped, paused.
    static constexpr bool offered[][4] = {
        {false, true, true, true},   // Play
        {false, true, false, true},  // Pause
        {false, true, false, true},  // Stop
        {false, true, false, true},  // Forward
        {false, true, false, true},  // Rewind
        {false, true, false, false}, // Next
        {false, true, false, false}, // Prev
        {true, true, true, true},    // Eject
    };
    int column = 0;
    switch (layout) {
    case psPlaying:
        column = 1;
        break;
    case psStopped:
        column = 2;
        break;
    case psPaused:
        column = 3;
        break;
    default:
        break;
    }
    return offered[int(command)][column];
}

int PollIntervalFor(TPlayerState state)
{
    return state == psPlaying ? 200 : 1000;
}
