// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

struct _CdIo;

// How a drive was told to read slower: SET CD SPEED, the classic command, or SET STREAMING, which
// many newer drives take instead (they refuse SET CD SPEED as an unknown command or field).
enum class SpeedCommand
{
    SetCdSpeed,
    SetStreaming,
};

// Caps the drive at `speed` CD speeds (75 sectors a second each) for the sectors up to `lastLsn`,
// the disc's last. Empty when the drive refuses both commands.
std::optional<SpeedCommand> capReadSpeed(_CdIo* cdio, int speed, int lastLsn);

// Gives the drive its own speed back, by the command that capped it.
bool restoreReadSpeed(_CdIo* cdio, SpeedCommand cappedBy, int lastLsn);
