// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/DiscRecord.h"

#include <QString>
#include <bitset>
#include <cstdint>

enum TPlayerState : std::uint8_t
{
    psInitial = 0,
    psPlaying = 1,
    psStopped = 2,
    psNoDisc = 3,
    psPaused = 4,
};

enum TPlayMode : std::uint8_t
{
    pmTrackOnce = 0,
    pmTrackRepeat = 1,
    pmCDOnce = 2,
    pmCDRepeat = 3,
};

enum TTimeDisplay : std::uint8_t
{
    tdTrackElapsed = 0,
    tdTrackRemaining = 1,
    tdDiscElapsed = 2,
    tdDiscRemaining = 3,
};

// The program's shared state, kept in one place under the names the whole program uses: the
// player, the display and the catalog editor read and write it, and it needs none of them.
// ResetGlobals() gives a fresh player its start values (tests call it between cases).
extern TPlayerState PlayerState;
extern TPlayMode PlayMode;
extern TTimeDisplay TimeDisplay;

extern TDiscRecord Disc;     // the disc in the drive
extern TDiscRecord EditDisc; // the catalog editor's working copy
extern QString DiscId;       // empty while no disc is loaded
// The loaded disc's data tracks, by number: listed with the disc, never played as audio.
extern std::bitset<TDiscRecord::MaxTracks + 1> DataTracks;

extern std::int32_t DiscPosition;
extern std::int32_t CurrentTrack;
extern std::int32_t TrackElapsed;
extern std::int32_t TrackRemaining;
extern std::int32_t DiscRemaining;
extern std::int32_t TrackEndMark; // 0: not yet computed
extern std::int32_t ScanInterval;
extern std::int32_t ScanStep;

void ResetGlobals();

// The player context value the mode shows, in ms; the time display shows its whole seconds.
std::int32_t ShownTimeValue(TTimeDisplay mode);
// While a disc plays the remaining times count down, the elapsed ones up.
bool ShownTimeCountsDown(TTimeDisplay mode);
