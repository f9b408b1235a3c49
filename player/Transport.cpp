// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Transport.h"

#include "player/MediaPlayer.h"
#include "player/PlayerView.h"
#include "player/PollLoop.h"
#include "player/Position.h"
#include "player/TransportView.h"
#include "shared/PlayerModel.h"

#include <algorithm>

Transport::Transport(TMediaPlayer& player, PollLoop& loop, PlayerView& view,
                     TransportView& controls)
    : m_player(player), m_loop(loop), m_model(loop.model()), m_view(view), m_controls(controls)
{}

void Transport::MMPlayClick()
{
    if (m_model.PlayerState == psPaused) {
        // Goes on from where the pause left the device.
        m_model.PlayerState = psPlaying;
        m_loop.SetTransportButtons(psPlaying);
        m_player.Play();
        return;
    }
    // From a stopped device as from a playing one, the current track starts again.
    m_model.PlayerState = psPlaying;
    m_loop.SetTransportButtons(psPlaying);
    m_loop.SeekToTrack(m_model.CurrentTrack);
    m_model.TrackEndMark = m_loop.TrackEndPosition(m_model.CurrentTrack);
    m_view.SelectTrack(m_model.CurrentTrack);
    m_player.Play();
}

void Transport::MMPauseClick()
{
    // A toggle on the device: on a paused one it plays on, and the next poll follows.
    m_model.PlayerState = psPaused;
    m_loop.SetTransportButtons(psPaused);
    m_player.Pause();
}

void Transport::MMStopClick()
{
    // The stopped layout sends Play; the Stop after it leaves the device stopped.
    m_model.PlayerState = psStopped;
    m_loop.SetTransportButtons(psStopped);
    m_player.Stop();
}

void Transport::MMForwardClick()
{
    // The scan itself ran between mouse down and up; the click only tidies the buttons.
    m_loop.SetTransportButtons(m_model.PlayerState);
    m_controls.RaiseButton(TransportView::Button::Forward);
}

void Transport::MMRewindClick()
{
    m_loop.SetTransportButtons(m_model.PlayerState);
    m_controls.RaiseButton(TransportView::Button::Rewind);
}

void Transport::MMNextClick()
{
    // Data tracks are passed over.
    if (const std::int32_t next = m_model.NextAudioTrack(m_model.CurrentTrack))
        startTrack(next);
    m_loop.SetTransportButtons(psPlaying);
}

void Transport::MMPrevClick()
{
    if (m_model.TrackElapsed > kRestartAfterMs) {
        // The end mark and the list already stand on this track.
        m_loop.SeekToTrack(m_model.CurrentTrack);
        m_player.Play();
    } else if (const std::int32_t previous = m_model.PreviousAudioTrack(m_model.CurrentTrack)) {
        startTrack(previous);
    }
    m_loop.SetTransportButtons(psPlaying);
}

void Transport::startTrack(std::int32_t track)
{
    m_model.CurrentTrack = track;
    m_view.SelectTrack(m_model.CurrentTrack);
    m_loop.SeekToTrack(m_model.CurrentTrack);
    m_model.TrackEndMark = m_loop.TrackEndPosition(m_model.CurrentTrack);
    m_player.Play();
}

void Transport::MMEjectClick()
{
    if (m_model.PlayerState == psNoDisc) {
        // The door may be open: close it. Whatever goes wrong, the poll sees what the drive
        // then reports and loads the disc when one is there.
        try {
            m_player.CloseDoor();
        } catch (...) {
        }
        return;
    }
    m_model.PlayerState = psNoDisc;
    m_loop.ClearDisc();
    m_player.Eject();
    m_controls.RaiseButton(TransportView::Button::Eject);
}

void Transport::TrackListClick(int line)
{
    const std::int32_t chosen = line + 1;
    // The list holds one line per track of the loaded disc.
    if (chosen == m_model.CurrentTrack || !m_model.IsDiscTrack(chosen))
        return;
    m_model.CurrentTrack = chosen;
    m_model.TrackEndMark = m_loop.TrackEndPosition(m_model.CurrentTrack);
    m_loop.SeekToTrack(m_model.CurrentTrack);
    m_controls.SetWindowCaption(m_model.Disc.track(m_model.CurrentTrack).Name.toString());
    if (m_model.PlayerState == psPlaying)
        m_player.Play();
    else
        m_view.ShowTrackTime(0, m_model.CurrentTrack); // the chosen track at 00:00, not playing
}

void Transport::ChoosePlayMode(TPlayMode mode)
{
    m_model.PlayMode = mode;
    m_controls.ShowPlayMode(mode);
}

void Transport::ChooseTimeDisplay(TTimeDisplay mode)
{
    m_model.TimeDisplay = mode;
    m_controls.ShowTimeDisplay(mode);
}

bool Transport::Allows(TransportCommand command) const
{
    return TransportAllows(m_model.Layout, command);
}

bool Transport::Moves(TransportCommand command) const
{
    if (!Allows(command))
        return false;
    switch (command) {
    case TransportCommand::Next:
        return m_model.NextAudioTrack(m_model.CurrentTrack) != 0;
    case TransportCommand::Prev:
        return m_model.TrackElapsed > kRestartAfterMs ||
               m_model.PreviousAudioTrack(m_model.CurrentTrack) != 0;
    default:
        return true;
    }
}

void Transport::Give(TransportCommand command)
{
    if (!Allows(command))
        return;
    m_controls.ShowGiven(command);
    switch (command) {
    case TransportCommand::Play:
        MMPlayClick();
        break;
    case TransportCommand::Pause:
        MMPauseClick();
        break;
    case TransportCommand::Stop:
        MMStopClick();
        break;
    case TransportCommand::Forward:
        MMForwardClick();
        break;
    case TransportCommand::Rewind:
        MMRewindClick();
        break;
    case TransportCommand::Next:
        MMNextClick();
        break;
    case TransportCommand::Prev:
        MMPrevClick();
        break;
    case TransportCommand::Eject:
        MMEjectClick();
        break;
    }
}

void Transport::SeekInTrack(std::int64_t ms)
{
    if (!m_model.IsDiscTrack(m_model.CurrentTrack))
        return;
    const std::int64_t target = std::int64_t(m_model.Disc.track(m_model.CurrentTrack).Start) + ms;
    m_loop.SeekTo(std::int32_t(std::min<std::int64_t>(target, m_model.Disc.TotalLength)));
    // As after a scan step: the panel shows where the device now stands.
    RefreshPosition(m_model, m_player.Position());
    m_view.ShowCurrentTime();
}
