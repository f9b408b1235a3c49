// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

struct PlayerModel;

// The player's own idea of where the disc stands, derived from an absolute device position in
// ms: DiscPosition, CurrentTrack (the last track starting at or before it; kept when the
// position lies before track 1), TrackElapsed, TrackRemaining and DiscRemaining. None is
// limited, so times before track 1 come out negative.
void RefreshPosition(PlayerModel& model, std::int32_t devicePosition);
