// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/PlayerState.h"
#include "player/Position.h"
#include "player/Scan.h"
#include "player/Transport.h"
#include "player/TransportView.h"
#include "tests/support/PollRig.h"

#include <QTest>
#include <QTimer>
#include <memory>

// Writes down the buttons raised and the captions set, after the view's calls.
class RecordingControls : public TransportView
{
public:
    explicit RecordingControls(QStringList& calls) : m_calls(calls) {}
    void RaiseButton(Button button) override
    {
        static const char* names[] = {"forward", "rewind", "eject"};
        m_calls << QStringLiteral("raise %1").arg(QLatin1String(names[int(button)]));
    }
    void SetWindowCaption(const QString& text) override
    {
        m_calls << QStringLiteral("caption %1").arg(text);
    }
    void ShowGiven(TransportCommand command) override
    {
        m_calls << QStringLiteral("given %1").arg(int(command));
    }
    void ShowPlayMode(TPlayMode mode) override
    {
        m_calls << QStringLiteral("play mode %1").arg(int(mode));
    }
    void ShowTimeDisplay(TTimeDisplay mode) override
    {
        m_calls << QStringLiteral("time display %1").arg(int(mode));
    }

private:
    QStringList& m_calls;
};

// The transport and the scan over a simulated drive, with the poll loop they share; no window.
// The disc's tracks are named "Parça 1", "Parça 2"...
struct TransportRig : PollRig
{
    RecordingControls controls{view.calls};
    QTimer moveTimer;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Scan> scan;

    explicit TransportRig(const QList<int>& trackSeconds = {60, 60, 60}) : PollRig(trackSeconds)
    {
        ticker.start();
        loop->setCatalogReader([](const QString&, TDiscRecord& disc) {
            for (int k = 1; k <= disc.TrackCount; ++k)
                disc.trackRef(k).Name = TShortText::fromString(QStringLiteral("Parça %1").arg(k));
            return true;
        });
        transport = std::make_unique<Transport>(*player, *loop, view, controls);
        scan = std::make_unique<Scan>(*player, model, view, ticker, moveTimer);

        loop->TickerTimer(); // opens, loads, and the stopped layout sends Play
        drive->advance(1000);
        loop->TickerTimer(); // finds it playing
    }

    // The player in `state` with the device agreeing, `elapsedMs` into `track`, as the last
    // poll left it; the list shows that track.
    void stand(TPlayerState state, int track, int elapsedMs)
    {
        const int position = trackStart(track) + elapsedMs;
        drive->standAt(position);
        switch (state) {
        case psPlaying:
            drive->setState(DeviceMode::Playing);
            break;
        case psPaused:
            drive->setState(DeviceMode::Paused);
            break;
        case psNoDisc:
            drive->setDoorOpen(true);
            break;
        default:
            drive->setState(DeviceMode::Stopped);
            break;
        }
        RefreshPosition(model, position);
        model.PlayerState = state;
        view.selected = track;
        ticker.setInterval(PollIntervalFor(state));
        forget();
    }
};
