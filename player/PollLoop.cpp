// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PollLoop.h"

#include "catalog/Catalog.h"
#include "player/MediaPlayer.h"
#include "player/PlayerState.h"
#include "player/PlayerView.h"
#include "player/Position.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

PollLoop::PollLoop(TMediaPlayer& player, PlayerModel& model, PlayerView& view, QTimer& ticker)
    : m_player(player), m_model(model), m_view(view), m_ticker(ticker), m_readCatalog(&ReadCatalog)
{}

void PollLoop::TickerTimer()
{
    switch (m_model.PlayerState) {
    case psInitial:
        PollInitial();
        break;
    case psPlaying:
        PollPlaying();
        break;
    case psStopped:
        PollStopped();
        break;
    case psNoDisc:
        PollNoDisc();
        break;
    case psPaused:
        PollPaused();
        break;
    }
    SetPollRate(m_model.PlayerState);
    // What the device met by itself is told once, in the error box, after the step has
    // followed the device as usual; a box that can only show it later asks whether it holds.
    if (const QString failure = m_player.TakeFailure(); !failure.isEmpty()) {
        throw EMCIDeviceError(failure, [player = QPointer<TMediaPlayer>(&m_player), failure] {
            return player && player->FailureHolds(failure);
        });
    }
}

static bool holdsDisc(TPlayerState state)
{
    return state == psPlaying || state == psStopped || state == psPaused;
}

void PollLoop::PollInitial()
{
    // Until the device opens, every error is dropped and the next tick tries again.
    try {
        m_player.Open();
        m_model.PlayerState = QueryPlayerState();
        if (holdsDisc(m_model.PlayerState))
            CheckDisc();
        SetTransportButtons(m_model.PlayerState);
        if (m_playArgument)
            m_player.Play();
    } catch (...) {
    }
}

void PollLoop::PollPlaying()
{
    const std::int32_t oldTrack = m_model.CurrentTrack;
    RefreshPosition(m_model, m_player.Position());
    if (m_model.TrackEndMark == 0) {
        m_model.TrackEndMark = TrackEndPosition(m_model.CurrentTrack);
        m_view.SelectTrack(m_model.CurrentTrack);
    }
    if (m_model.DiscPosition >= m_model.TrackEndMark) {
        const std::int32_t next = NextTrackFor(oldTrack);
        if (next == 0) {
            m_player.Stop();
        } else {
            // The device plays on into the following track by itself.
            if (next != oldTrack + 1) {
                SeekToTrack(next);
                m_player.Play();
            }
            m_view.SelectTrack(next);
        }
        m_model.TrackEndMark = TrackEndPosition(next);
    }
    m_model.PlayerState = QueryPlayerState();
    switch (m_model.PlayerState) {
    case psPlaying:
        m_view.ShowCurrentTime();
        break;
    case psStopped:
        SetTransportButtons(psStopped);
        break;
    case psNoDisc:
        ClearDisc();
        break;
    default:
        break;
    }
}

void PollLoop::PollStopped()
{
    followStandingDevice();
}

void PollLoop::PollNoDisc()
{
    m_model.PlayerState = QueryPlayerState();
    if (holdsDisc(m_model.PlayerState))
        CheckDisc();
}

// A device found stopped while paused keeps the pause (QueryPlayerState), so the paused step
// reacts to the same changes as the stopped one.
void PollLoop::PollPaused()
{
    followStandingDevice();
}

void PollLoop::followStandingDevice()
{
    m_model.PlayerState = QueryPlayerState();
    if (m_model.PlayerState == psPlaying)
        SetTransportButtons(psPlaying);
    else if (m_model.PlayerState == psNoDisc)
        ClearDisc();
}

std::int32_t PollLoop::TrackEndPosition(std::int32_t track) const
{
    if (track < 0 || track > TDiscRecord::MaxTracks)
        track = 0;
    const TTrackEntry entry = m_model.Disc.track(track);
    // The last track ends 300 ms early so the stop comes before the device runs out. A data
    // track after it plays no part: the disc's music ends with its last audio track.
    const bool last = track != 0 && track <= m_model.Disc.TrackCount &&
                      m_model.NextAudioTrack(track) == 0 && !m_model.DataTracks[std::size_t(track)];
    const std::int64_t end = std::int64_t(entry.Start) + entry.Length - (last ? 300 : 0);
    return std::int32_t(end);
}

std::int32_t PollLoop::NextTrackFor(std::int32_t track) const
{
    const std::int32_t next = m_model.NextAudioTrack(track);
    switch (m_model.PlayMode) {
    case pmTrackOnce:
        return 0;
    case pmTrackRepeat:
        return track;
    case pmCDOnce:
        return next;
    case pmCDRepeat:
        return next != 0 ? next : m_model.NextAudioTrack(0);
    }
    return 0;
}

void PollLoop::SeekToTrack(std::int32_t track)
{
    if (m_model.IsDiscTrack(track))
        SeekTo(m_model.Disc.track(track).Start);
}

void PollLoop::SeekTo(std::int32_t position)
{
    pollSoonWhileHidden();
    if (m_player.Mode() == std::uint8_t(DeviceMode::Playing)) {
        m_player.Pause();
        m_player.setPosition(position);
        m_player.Resume();
    } else {
        m_player.setPosition(position);
    }
}

TPlayerState PollLoop::QueryPlayerState() const
{
    return ::QueryPlayerState(m_player, m_model.PlayerState);
}

void PollLoop::SetTransportButtons(TPlayerState state)
{
    pollSoonWhileHidden();
    const int layout = state & 0x7f;
    if (layout > psPaused)
        return;
    m_model.Layout = TPlayerState(layout);
    m_view.LayOutTransportButtons(m_model.Layout);
    // Laying out the stopped state starts playback from where the device stands. At the end of
    // the disc nothing is left, and Play would start the disc again: the end stays the end.
    if (layout == psStopped && !m_player.AtEndOfDisc())
        m_player.Play();
}

void PollLoop::ClearDisc()
{
    m_model.Layout = psInitial; // the view lays the no-disc state out itself
    m_model.DiscId.clear();
    m_view.ClearDisc();
}

void PollLoop::SetPollRate(TPlayerState state)
{
    const bool quiet = m_hidden && state == psPlaying;
    const int wanted = quiet ? quietPlayingInterval() : PollIntervalFor(state);
    // A quiet poll that came early would miss the change it is for; set before the interval,
    // which starts a running timer again with it.
    m_ticker.setTimerType(quiet ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (m_ticker.interval() != wanted)
        m_ticker.setInterval(wanted);
}

void PollLoop::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    if (!hidden && m_model.PlayerState == psPlaying && m_ticker.isActive())
        m_ticker.start(0); // the poll then sets the usual rate again
    else
        SetPollRate(m_model.PlayerState);
}

// A command (from the desktop's media controls, say) moves the time or the state: the next poll
// comes as soon as a shown window's would, not at the change foreseen before the command.
void PollLoop::pollSoonWhileHidden()
{
    if (m_hidden && m_ticker.isActive() && m_ticker.interval() > PollIntervalFor(psPlaying))
        m_ticker.start(PollIntervalFor(psPlaying));
}

// Playing, the shown time moves a millisecond a millisecond, up or down, and the position with
// it, so the poll that would first see each change is known in advance. It is planned from where
// the device stands now: a command or a change of state since the last poll may have moved it,
// and a plan from the last poll's position would leave the old time shown for up to a second.
int PollLoop::quietPlayingInterval() const
{
    const int tick = PollIntervalFor(psPlaying);
    const std::int32_t shown = m_model.ShownTimeValue(m_model.TimeDisplay);
    if (shown < 0 || m_model.TrackEndMark == 0)
        return tick;
    const std::int32_t position = freshPosition();
    const std::int32_t moved = position - m_model.DiscPosition;
    const std::int32_t shownNow =
        shown + (ShownTimeCountsDown(m_model.TimeDisplay) ? -moved : moved);
    // Moved back before the current track: its number changes at the next poll.
    if (shownNow < 0 ||
        (m_model.CurrentTrack >= 1 && m_model.CurrentTrack <= TDiscRecord::MaxTracks &&
         position < m_model.Disc.track(m_model.CurrentTrack).Start))
        return tick;
    const std::int32_t intoSecond = shownNow % 1000;
    const std::int32_t nextSecond =
        ShownTimeCountsDown(m_model.TimeDisplay) ? intoSecond + 1 : 1000 - intoSecond;
    std::int32_t until = std::min(nextSecond, m_model.TrackEndMark - position);
    // The track number moves on where the next track starts, whatever the play mode.
    if (m_model.CurrentTrack >= 1 &&
        m_model.CurrentTrack < std::min(m_model.Disc.TrackCount, int(TDiscRecord::MaxTracks)))
        until = std::min(until, m_model.Disc.track(m_model.CurrentTrack + 1).Start - position);
    const int ticks = std::clamp((until + tick - 1) / tick, 1, 1000 / tick);
    return ticks * tick;
}

// The device's position now, in the milliseconds DiscPosition counts in; DiscPosition itself
// when the device cannot say.
std::int32_t PollLoop::freshPosition() const
{
    if (m_player.DeviceID() == 0 || m_player.TimeFormat() != MCI_FORMAT_MILLISECONDS)
        return m_model.DiscPosition;
    return m_player.Position();
}
