// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Globals.h"

class TMediaPlayer;

// The player state the device's mode stands for. Only the low seven bits of the mode count;
// a stopped device keeps psPaused, and modes without a meaning (7 to 127) keep PlayerState.
// The result is not stored: callers put it into PlayerState themselves.
TPlayerState QueryPlayerState(const TMediaPlayer& player);

// How often the poll loop asks the device in a state: often while playing, so the display
// follows the music, and once a second otherwise.
int PollIntervalFor(TPlayerState state);
