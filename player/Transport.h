// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/PlayerState.h"
#include "shared/PlayerModel.h"

#include <cstdint>

struct PlayerModel;
class PlayerView;
class PollLoop;
class TMediaPlayer;
class TransportView;

// The player's commands: the transport buttons', the track list's and the mode buttons'. The
// buttons, the keys, the desktop's remote control and a second copy's hand-over all come here.
// Each acts on the device at once, sets PlayerState where it knows the new state and lays the
// buttons out; the next poll confirms the state from the device. Errors from device commands
// (a device that is not open) are not caught here: they end the command and reach the
// application's error box.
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
    void ChoosePlayMode(TPlayMode mode);
    void ChooseTimeDisplay(TTimeDisplay mode);

    // What may be given now, as the transport's buttons show it.
    bool Allows(TransportCommand command) const;
    // Allowed, and would move the music: Next on the last track and Prev early in the first do
    // nothing, whatever the play mode (the repeat modes act at a track's end, not on a click).
    bool Moves(TransportCommand command) const;
    // The command, when it is allowed now; what a key or the remote control gives.
    void Give(TransportCommand command);
    // To `ms` from the start of the current track, as a scan to there would leave it.
    void SeekInTrack(std::int64_t ms);

    // Within the first five seconds of a track, Prev goes to the track before; later it
    // restarts the track.
    static constexpr std::int32_t kRestartAfterMs = 5000;

private:
    void startTrack(std::int32_t track);

    TMediaPlayer& m_player;
    PollLoop& m_loop;
    PlayerModel& m_model;
    PlayerView& m_view;
    TransportView& m_controls;
};
