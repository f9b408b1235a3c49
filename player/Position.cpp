// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Position.h"

#include "shared/Globals.h"

void RefreshPosition(std::int32_t devicePosition)
{
    DiscPosition = devicePosition;
    const int count = qBound(0, Disc.TrackCount, int(TDiscRecord::MaxTracks));
    for (int i = 1; i <= count; ++i)
        if (DiscPosition >= Disc.track(i).Start)
            CurrentTrack = i;
    const TTrackEntry current = Disc.track(CurrentTrack);
    TrackElapsed = DiscPosition - current.Start;
    DiscRemaining = Disc.TotalLength - DiscPosition;
    TrackRemaining = current.Length - TrackElapsed;
}
