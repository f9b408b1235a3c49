// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/DiscRecord.h"
#include "shared/PlayerModel.h"

#include <cstdint>

// What the poll loop and the disc loader need from the main window. The loop decides, the view
// shows; tests put a recording view here and run the loop with no window at all.
class PlayerView
{
public:
    virtual ~PlayerView() = default;

    // Enables the eight transport buttons for the state and presses Play or Pause where the
    // state wants it; sends nothing to the device and never raises a button itself.
    virtual void LayOutTransportButtons(TPlayerState state) = 0;
    // The no-disc presentation: the no-disc button layout, blank panels, list and catalog
    // button disabled, default caption. The disc's identifier is the loop's to forget.
    virtual void ClearDisc() = 0;
    virtual void ShowDiscInfo(const TDiscRecord& disc, bool show) = 0;
    virtual void SelectTrack(std::int32_t track) = 0;
    virtual void ShowTrackTime(std::int32_t seconds, std::int32_t track) = 0;
    virtual void ShowCurrentTime() = 0;
    // The track list and the catalog button.
    virtual void EnableDiscControls() = 0;
};
