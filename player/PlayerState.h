// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/PlayerModel.h"

class TMediaPlayer;

// The player state the device's mode stands for. Only the low seven bits of the mode count;
// a stopped device keeps psPaused, and modes without a meaning (7 to 127) keep `current`.
// The result is not stored: callers put it into PlayerState themselves.
TPlayerState QueryPlayerState(const TMediaPlayer& player, TPlayerState current);

// The transport's commands, one per button.
enum class TransportCommand
{
    Play,
    Pause,
    Stop,
    Forward,
    Rewind,
    Next,
    Prev,
    Eject,
};

inline constexpr TransportCommand kTransportCommands[] = {
    TransportCommand::Play,    TransportCommand::Pause,  TransportCommand::Stop,
    TransportCommand::Forward, TransportCommand::Rewind, TransportCommand::Next,
    TransportCommand::Prev,    TransportCommand::Eject,
};

// Whether the transport laid out for `layout` offers the command: its button is enabled, and a
// key or the remote control may give it. Eject is always offered; Next and Prev only while
// playing; Pause, Stop and the scan while playing or paused; Play whenever a disc is in.
bool TransportAllows(TPlayerState layout, TransportCommand command);

// How often the poll loop asks the device in a state: often while playing, so the display
// follows the music, and once a second otherwise.
int PollIntervalFor(TPlayerState state);
