// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Transport.h"

#include "player/MediaPlayer.h"
#include "player/PlayerView.h"
#include "player/PollLoop.h"
#include "player/TransportView.h"
#include "shared/Globals.h"

Transport::Transport(TMediaPlayer& player, PollLoop& loop, PlayerView& view,
                     TransportView& controls)
    : m_player(player), m_loop(loop), m_view(view), m_controls(controls)
{}

void Transport::MMPlayClick()
{
    if (PlayerState == psPaused) {
        // Goes on from where the pause left the device.
        PlayerState = psPlaying;
        m_loop.SetTransportButtons(psPlaying);
        m_player.Play();
        return;
    }
    // From a stopped device as from a playing one, the current track starts again.
    PlayerState = psPlaying;
    m_loop.SetTransportButtons(psPlaying);
    m_loop.SeekToTrack(CurrentTrack);
    TrackEndMark = PollLoop::TrackEndPosition(CurrentTrack);
    m_view.SelectTrack(CurrentTrack);
    m_player.Play();
}

void Transport::MMPauseClick()
{
    // A toggle on the device: on a paused one it plays on, and the next poll follows.
    PlayerState = psPaused;
    m_loop.SetTransportButtons(psPaused);
    m_player.Pause();
}

void Transport::MMStopClick()
{
    // The stopped layout sends Play; the Stop after it leaves the device stopped.
    PlayerState = psStopped;
    m_loop.SetTransportButtons(psStopped);
    m_player.Stop();
}

void Transport::MMForwardClick()
{
    // The scan itself ran between mouse down and up; the click only tidies the buttons.
    m_loop.SetTransportButtons(PlayerState);
    m_controls.RaiseButton(TransportView::Button::Forward);
}

void Transport::MMRewindClick()
{
    m_loop.SetTransportButtons(PlayerState);
    m_controls.RaiseButton(TransportView::Button::Rewind);
}

void Transport::MMNextClick()
{
    // Data tracks are passed over.
    if (const std::int32_t next = PollLoop::NextAudioTrack(CurrentTrack))
        startTrack(next);
    m_loop.SetTransportButtons(psPlaying);
}

void Transport::MMPrevClick()
{
    if (TrackElapsed > kRestartAfterMs) {
        // The end mark and the list already stand on this track.
        m_loop.SeekToTrack(CurrentTrack);
        m_player.Play();
    } else if (const std::int32_t previous = PollLoop::PreviousAudioTrack(CurrentTrack)) {
        startTrack(previous);
    }
    m_loop.SetTransportButtons(psPlaying);
}

void Transport::startTrack(std::int32_t track)
{
    CurrentTrack = track;
    m_view.SelectTrack(CurrentTrack);
    m_loop.SeekToTrack(CurrentTrack);
    TrackEndMark = PollLoop::TrackEndPosition(CurrentTrack);
    m_player.Play();
}

void Transport::MMEjectClick()
{
    if (PlayerState == psNoDisc) {
        // The door may be open: close it. Whatever goes wrong, the poll sees what the drive
        // then reports and loads the disc when one is there.
        try {
            m_player.CloseDoor();
        } catch (...) {
        }
        return;
    }
    PlayerState = psNoDisc;
    m_loop.ClearDisc();
    m_player.Eject();
    m_controls.RaiseButton(TransportView::Button::Eject);
}

void Transport::TrackListClick(int line)
{
    const std::int32_t chosen = line + 1;
    // The list holds one line per track of the loaded disc.
    if (chosen == CurrentTrack || chosen < 1 || chosen > Disc.TrackCount ||
        chosen > TDiscRecord::MaxTracks)
        return;
    CurrentTrack = chosen;
    TrackEndMark = PollLoop::TrackEndPosition(CurrentTrack);
    m_loop.SeekToTrack(CurrentTrack);
    m_controls.SetWindowCaption(Disc.track(CurrentTrack).Name.toString());
    if (PlayerState == psPlaying)
        m_player.Play();
    else
        m_view.ShowTrackTime(0, CurrentTrack); // the chosen track at 00:00, not playing
}
