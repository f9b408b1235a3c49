// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Globals.h"

TPlayerState PlayerState = psInitial;
TPlayMode PlayMode = pmCDOnce;
TTimeDisplay TimeDisplay = tdTrackElapsed;

TDiscRecord Disc;
TDiscRecord EditDisc;
QString DiscId;
std::bitset<TDiscRecord::MaxTracks + 1> DataTracks;

std::int32_t DiscPosition = 0;
std::int32_t CurrentTrack = 0;
std::int32_t TrackElapsed = 0;
std::int32_t TrackRemaining = 0;
std::int32_t DiscRemaining = 0;
std::int32_t TrackEndMark = 0;
std::int32_t ScanInterval = 0;
std::int32_t ScanStep = 0;

void ResetGlobals()
{
    PlayerState = psInitial;
    PlayMode = pmCDOnce;
    TimeDisplay = tdTrackElapsed;
    Disc = TDiscRecord();
    EditDisc = TDiscRecord();
    DiscId.clear();
    DataTracks.reset();
    DiscPosition = CurrentTrack = TrackElapsed = TrackRemaining = DiscRemaining = 0;
    TrackEndMark = ScanInterval = ScanStep = 0;
}

std::int32_t ShownTimeValue(TTimeDisplay mode)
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

bool ShownTimeCountsDown(TTimeDisplay mode)
{
    return mode == tdTrackRemaining || mode == tdDiscRemaining;
}
