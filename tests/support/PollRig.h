// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/MediaPlayer.h"
#include "player/PollLoop.h"
#include "shared/PlayerModel.h"
#include "tests/support/RecordingView.h"
#include "tests/support/SimulatedDrive.h"

#include <QTimer>
#include <memory>

// The poll loop over a simulated drive with a recording view and no window: ticks are calls,
// time is the drive's clock. The catalog gives no names unless a test sets a reader.
struct PollRig
{
    SimulatedDrive* drive;
    std::unique_ptr<TMediaPlayer> player;
    PlayerModel model;
    RecordingView view;
    QTimer ticker;
    std::unique_ptr<PollLoop> loop;

    explicit PollRig(const QList<int>& trackSeconds)
    {
        auto owned = std::make_unique<SimulatedDrive>();
        drive = owned.get();
        drive->insertDisc(SimulatedDrive::audioDisc(trackSeconds));
        player = std::make_unique<TMediaPlayer>(std::move(owned));
        ticker.setInterval(1000);
        loop = std::make_unique<PollLoop>(*player, model, view, ticker);
        loop->setCatalogReader([](const QString&, TDiscRecord&) { return false; });
    }

    void forget()
    {
        view.calls.clear();
        drive->clearLog();
    }
    int trackStart(int n) const { return model.Disc.track(n).Start; }
    int trackEnd(int n) const { return model.Disc.track(n).Start + model.Disc.track(n).Length; }
};
