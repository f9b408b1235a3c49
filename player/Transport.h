// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

class PlayerView;
class PollLoop;
class TMediaPlayer;
class TransportView;

// The transport buttons' and the track list's commands. Each acts on the device at once, sets
// PlayerState where it knows the new state and lays the buttons out; the next poll confirms
// the state from the device. Errors from device commands (a device that is not open) are not
// caught here: they end the command and reach the application's error box.
class Transport
{
public:
    Transport(TMediaPlayer& player, PollLoop& loop, PlayerView& view, TransportView& controls);

    void MMPlayClick();
    void MMPauseClick();
    void MMStopClick();
    void MMForwardClick();
    void MMRewindClick();
    void MMNextClick();
    void MMPrevClick();
    void MMEjectClick();
    // `line` is the picked line of the track list, 0 for track 1.
    void TrackListClick(int line);

    // Within the first five seconds of a track, Prev goes to the track before; later it
    // restarts the track.
    static constexpr std::int32_t kRestartAfterMs = 5000;

private:
    void startTrack(std::int32_t track);

    TMediaPlayer& m_player;
    PollLoop& m_loop;
    PlayerView& m_view;
    TransportView& m_controls;
};
