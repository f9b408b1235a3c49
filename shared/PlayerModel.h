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

// The player's state under the names the whole program uses. The program owns one and hands it
// down by reference: the poll loop, the transport and the scan write it; the display, the remote
// control and the window read it through a const reference. A fresh one holds the start values.
struct PlayerModel
{
    TPlayerState PlayerState = psInitial;
    TPlayMode PlayMode = pmCDOnce;
    TTimeDisplay TimeDisplay = tdTrackElapsed;
    // The transport layout last shown: what the buttons, the keys and the remote may do now.
    TPlayerState Layout = psInitial;

    TDiscRecord Disc;     // the disc in the drive
    TDiscRecord EditDisc; // the catalog editor's working copy
    QString DiscId;       // empty while no disc is loaded
    // The loaded disc's data tracks, by number: listed with the disc, never played as audio.
    std::bitset<TDiscRecord::MaxTracks + 1> DataTracks;

    std::int32_t DiscPosition = 0;
    std::int32_t CurrentTrack = 0;
    std::int32_t TrackElapsed = 0;
    std::int32_t TrackRemaining = 0;
    std::int32_t DiscRemaining = 0;
    std::int32_t TrackEndMark = 0; // 0: not yet computed
    std::int32_t ScanInterval = 0;
    std::int32_t ScanStep = 0;

    // The value the mode shows, in ms; the time display shows its whole seconds.
    std::int32_t ShownTimeValue(TTimeDisplay mode) const;
    // True for a track of the loaded disc.
    bool IsDiscTrack(std::int32_t track) const;
    // The audio tracks after and before `track` (data tracks are passed over), or 0 for none.
    std::int32_t NextAudioTrack(std::int32_t track) const;
    std::int32_t PreviousAudioTrack(std::int32_t track) const;
};

// While a disc plays the remaining times count down, the elapsed ones up.
bool ShownTimeCountsDown(TTimeDisplay mode);
