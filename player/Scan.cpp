// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Scan.h"

#include "player/MediaPlayer.h"
#include "player/PlayerView.h"
#include "player/PollLoop.h"
#include "player/Position.h"
#include "shared/Globals.h"

#include <QTimer>

Scan::Scan(TMediaPlayer& player, PlayerView& view, QTimer& ticker, QTimer& moveTimer)
    : m_player(player), m_view(view), m_ticker(ticker), m_moveTimer(moveTimer)
{}

void Scan::Press(bool forward)
{
    m_moveTimer.setInterval(kFirstTickMs);
    m_moveTimer.start();
    ScanInterval = kStartInterval;
    ScanStep = forward ? kStartStep : -kStartStep;
    // No poll may follow the device while the scan moves it.
    m_ticker.stop();
    // Only a playing disc is cued; a paused one moves silently.
    m_cue = PlayerState == psPlaying;
    m_player.Pause(); // a toggle: a paused device plays on until the first tick stands it still
}

void Scan::Release()
{
    m_moveTimer.stop();
    // The poll comes back even when the device refuses to be told anything, or the player
    // would never follow it again.
    struct PollAgain
    {
        QTimer& ticker;
        ~PollAgain() { ticker.start(); }
    } pollAgain{m_ticker};
    if (PlayerState == psPlaying)
        m_player.Resume();
}

void Scan::MoveTimerTimer()
{
    // Each step starts from where the device stands now, so a seek it refused costs nothing.
    std::int32_t position = m_player.Position();
    // The rate grows first; the step only once the rate is at its fastest.
    if (ScanInterval > kShortestInterval) {
        ScanInterval -= kIntervalDecrease;
        m_moveTimer.setInterval(ScanInterval);
    } else if (ScanStep > 0 && ScanStep < kLargestStep) {
        ScanStep += kStepGrowth;
    } else if (ScanStep < 0 && ScanStep > -kLargestStep) {
        ScanStep -= kStepGrowth;
    }
    position += ScanStep;
    // The start of the disc, where its music starts: a disc whose first track holds data ends
    // the rewind at its first audio track, which a drive will play.
    const std::int32_t start = DataTracks[1] ? Disc.track(PollLoop::NextAudioTrack(0)).Start : 0;
    if (ScanStep < 0 && position <= start)
        position = start;
    if (ScanStep > 0 && position >= Disc.TotalLength)
        position = Disc.TotalLength;
    m_player.setPosition(position);
    if (m_cue)
        m_player.PlayBurst(kCueBurstMs);
    RefreshPosition(m_player.Position());
    m_view.ShowCurrentTime();
}
