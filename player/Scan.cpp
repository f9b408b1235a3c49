// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Scan.h"

#include "player/MediaPlayer.h"
#include "player/PlayerView.h"
#include "player/Position.h"
#include "shared/PlayerModel.h"

#include <QTimer>

Scan::Scan(TMediaPlayer& player, PlayerModel& model, PlayerView& view, QTimer& ticker,
           QTimer& moveTimer)
    : m_player(player), m_model(model), m_view(view), m_ticker(ticker), m_moveTimer(moveTimer)
{}

void Scan::Press(bool forward)
{
    m_moveTimer.setInterval(kFirstTickMs);
    m_moveTimer.start();
    m_model.ScanInterval = kStartInterval;
    m_model.ScanStep = forward ? kStartStep : -kStartStep;
    // No poll may follow the device while the scan moves it.
    m_ticker.stop();
    // Only a playing disc is cued; a paused one moves silently.
    m_cue = m_model.PlayerState == psPlaying;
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
    if (m_model.PlayerState == psPlaying)
        m_player.Resume();
}

void Scan::MoveTimerTimer()
{
    // Each step starts from where the device stands now, so a seek it refused costs nothing.
    std::int32_t position = m_player.Position();
    // The rate grows first; the step only once the rate is at its fastest.
    if (m_model.ScanInterval > kShortestInterval) {
        m_model.ScanInterval -= kIntervalDecrease;
        m_moveTimer.setInterval(m_model.ScanInterval);
    } else if (m_model.ScanStep > 0 && m_model.ScanStep < kLargestStep) {
        m_model.ScanStep += kStepGrowth;
    } else if (m_model.ScanStep < 0 && m_model.ScanStep > -kLargestStep) {
        m_model.ScanStep -= kStepGrowth;
    }
    position += m_model.ScanStep;
    // The start of the disc, where its music starts: a disc whose first track holds data ends
    // the rewind at its first audio track, which a drive will play.
    const std::int32_t start =
        m_model.DataTracks[1] ? m_model.Disc.track(m_model.NextAudioTrack(0)).Start : 0;
    if (m_model.ScanStep < 0 && position <= start)
        position = start;
    if (m_model.ScanStep > 0 && position >= m_model.Disc.TotalLength)
        position = m_model.Disc.TotalLength;
    m_player.setPosition(position);
    if (m_cue)
        m_player.PlayBurst(kCueBurstMs);
    RefreshPosition(m_model, m_player.Position());
    m_view.ShowCurrentTime();
}
