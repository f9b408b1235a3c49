// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/PlayerView.h"

#include <QStringList>

// A window stand-in that writes down what the loop asked it to show.
class RecordingView : public PlayerView
{
public:
    QStringList calls;
    std::int32_t selected = 0;

    void LayOutTransportButtons(TPlayerState state) override
    {
        static const char* names[] = {"initial", "playing", "stopped", "no disc", "paused"};
        calls << QStringLiteral("layout %1").arg(QLatin1String(names[state]));
    }
    void ClearDisc() override { calls << QStringLiteral("clear"); }
    void ShowDiscInfo(const TDiscRecord& disc, bool show) override
    {
        calls << QStringLiteral("disc %1 %2").arg(disc.TrackCount).arg(show);
        selected = 0;
    }
    void SelectTrack(std::int32_t track) override
    {
        if (selected == track)
            return;
        selected = track;
        calls << QStringLiteral("select %1").arg(track);
    }
    void ShowTrackTime(std::int32_t seconds, std::int32_t track) override
    {
        calls << QStringLiteral("time %1 %2").arg(seconds).arg(track);
    }
    void ShowCurrentTime() override { calls << QStringLiteral("current"); }
    void EnableDiscControls() override { calls << QStringLiteral("enable"); }
};
