// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Position.h"

#include "shared/PlayerModel.h"

void RefreshPosition(PlayerModel& model, std::int32_t devicePosition)
{
    model.DiscPosition = devicePosition;
    const int count = qBound(0, model.Disc.TrackCount, int(TDiscRecord::MaxTracks));
    for (int i = 1; i <= count; ++i)
        if (model.DiscPosition >= model.Disc.track(i).Start)
            model.CurrentTrack = i;
    const TTrackEntry current = model.Disc.track(model.CurrentTrack);
    model.TrackElapsed = model.DiscPosition - current.Start;
    model.DiscRemaining = model.Disc.TotalLength - model.DiscPosition;
    model.TrackRemaining = current.Length - model.TrackElapsed;
}
