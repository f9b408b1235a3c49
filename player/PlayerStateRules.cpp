#include "MediaPlayer.h"
#include "PlayerView.h"
#include "PollLoop.h"

#include <QTimer>

TPlayerState PollLoop::QueryPlayerState() const
{
    return PlayerStateFor(m_player.Mode(), PlayerState);
}

TPlayerState PollLoop::PlayerStateFor(std::uint8_t mode, TPlayerState current)
{
    switch (DeviceMode(mode & 0x7f)) {
    case DeviceMode::NotReady:
    case DeviceMode::Recording:
    case DeviceMode::Seeking:
    case DeviceMode::Open:
        return psNoDisc;
    case DeviceMode::Stopped:
        return current == psPaused ? psPaused : psStopped;
    case DeviceMode::Playing:
        return psPlaying;
    case DeviceMode::Paused:
        return psPaused;
    }
    return current; // a mode the device does not define
}

void PollLoop::SetTransportButtons(TPlayerState state)
{
    const int layout = state & 0x7f;
    if (layout > psPaused)
        return;
    m_view.LayOutTransportButtons(TPlayerState(layout));
    // Laying out the stopped state starts playback from where the device stands.
    if (layout == psStopped)
        m_player.Play();
}

int PollLoop::PollInterval(TPlayerState state)
{
    return state == psPlaying ? 200 : 1000;
}

void PollLoop::SetPollRate(TPlayerState state)
{
    const int wanted = PollInterval(state);
    if (m_ticker.interval() != wanted)
        m_ticker.setInterval(wanted);
}
