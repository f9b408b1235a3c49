// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/PlayerModel.h"

#include <algorithm>

std::int32_t PlayerModel::ShownTimeValue(TTimeDisplay mode) const
{
    switch (mode) {
    case tdTrackRemaining:
        return TrackRemaining;
    case tdDiscElapsed:
        return DiscPosition;
    case tdDiscRemaining:
        return DiscRemaining;
    default:
        return TrackElapsed;
    }
}

bool PlayerModel::IsDiscTrack(std::int32_t track) const
{
    return track >= 1 && track <= Disc.TrackCount && track <= TDiscRecord::MaxTracks;
}

std::int32_t PlayerModel::NextAudioTrack(std::int32_t track) const
{
    const int count = std::min(Disc.TrackCount, int(TDiscRecord::MaxTracks));
    for (int next = std::max(track, 0) + 1; next <= count; ++next)
        if (!DataTracks[std::size_t(next)])
            return next;
    return 0;
}

std::int32_t PlayerModel::PreviousAudioTrack(std::int32_t track) const
{
    const int count = std::min(Disc.TrackCount, int(TDiscRecord::MaxTracks));
    for (int previous = std::min(track, count + 1) - 1; previous >= 1; --previous)
        if (!DataTracks[std::size_t(previous)])
            return previous;
    return 0;
}

bool ShownTimeCountsDown(TTimeDisplay mode)
{
    return mode == tdTrackRemaining || mode == tdDiscRemaining;
}
