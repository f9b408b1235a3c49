// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct PlayerModel;
class PlayerView;
class QTimer;
class TMediaPlayer;

// Holding the forward or rewind button jumps through the disc in growing steps at a growing
// rate. The press pauses the device and the poll; each MoveTimer tick moves the position by
// ScanStep from where the device stands; the release plays on (when the player was playing)
// and polls again.
class Scan
{
public:
    static constexpr int kFirstTickMs = 500;   // MoveTimer's interval at the press
    static constexpr int kStartInterval = 300; // ScanInterval at the press
    static constexpr int kIntervalDecrease = 20;
    static constexpr int kShortestInterval = 20;
    static constexpr int kStartStep = 1000; // ScanStep's size at the press
    static constexpr int kStepGrowth = 1000;
    static constexpr int kLargestStep = 3000;
    // What each tick lets the listener hear of the new position while scanning a playing disc.
    static constexpr int kCueBurstMs = 200;

    Scan(TMediaPlayer& player, PlayerModel& model, PlayerView& view, QTimer& ticker,
         QTimer& moveTimer);

    // Mouse down: forward true scans towards the end of the disc, false towards its start.
    void Press(bool forward);
    // Mouse up, with any mouse button.
    void Release();
    void MoveTimerTimer();

private:
    TMediaPlayer& m_player;
    PlayerModel& m_model;
    PlayerView& m_view;
    QTimer& m_ticker;
    QTimer& m_moveTimer;
    bool m_cue = false;
};
