// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CdRemote.h"

#include "mpris/MprisControl.h"
#include "mpris/MprisService.h"
#include "player/MediaPlayer.h"
#include "player/Position.h"
#include "shared/Globals.h"
#include "window/Cd.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"

#include <QTimer>
#include <algorithm>

CdRemote::CdRemote(TCDForm& form, QObject* parent) : QObject(parent), m_form(form)
{
    // Connected after the window's own handlers, so these come once the poll or scan is done.
    connect(form.Ticker, &QTimer::timeout, this, &CdRemote::polled);
    connect(form.MMForward, &TSpeedButton::mouseUp, this, &CdRemote::jumped);
    connect(form.MMRewind, &TSpeedButton::mouseUp, this, &CdRemote::jumped);
}

CdRemote::~CdRemote() = default;

bool CdRemote::publishOnSessionBus()
{
    auto service = std::make_unique<MprisService>(*this);
    if (!service->registerOnSessionBus())
        return false;
    connect(this, &CdRemote::polled, &service->control(), &MprisControl::refresh);
    connect(this, &CdRemote::jumped, &service->control(), &MprisControl::announceSeek);
    m_service = std::move(service);
    return true;
}

RemoteState CdRemote::state() const
{
    RemoteState state;
    switch (PlayerState) {
    case psPlaying:
        state.playback = RemoteState::Playback::Playing;
        break;
    case psPaused:
        state.playback = RemoteState::Playback::Paused;
        break;
    default:
        break;
    }
    switch (PlayMode) {
    case pmTrackRepeat:
        state.loop = RemoteState::Loop::Track;
        break;
    case pmCDRepeat:
        state.loop = RemoteState::Loop::Playlist;
        break;
    default:
        break;
    }
    if (!DiscId.isEmpty() && CurrentTrack >= 1 && CurrentTrack <= Disc.TrackCount &&
        CurrentTrack <= TDiscRecord::MaxTracks) {
        state.discId = DiscId;
        state.track = CurrentTrack;
        state.trackLengthMs = std::max(Disc.track(CurrentTrack).Length, 0);
        state.title = Disc.track(CurrentTrack).Name.toString();
        state.album = Disc.Title.toString();
        state.artist = Disc.Artist.toString();
    }
    state.canPlay = m_form.MMPlay->isEnabled();
    state.canPause = m_form.MMPause->isEnabled();
    state.canStop = m_form.MMStop->isEnabled();
    state.canGoNext = m_form.MMNext->isEnabled();
    state.canGoPrevious = m_form.MMPrev->isEnabled();
    // What the scan buttons do, a seek does.
    state.canSeek = state.track != 0 && m_form.MMForward->isEnabled();
    const CdAudioDriver& driver = m_form.CDPanel->driver();
    // A drive's own audio output is beyond the program's reach.
    state.volumeSettable = !driver.playsWithoutProgram();
    state.volume = state.volumeSettable ? driver.volume() : 1.0;
    return state;
}

std::int64_t CdRemote::positionMs() const
{
    if (DiscId.isEmpty() || CurrentTrack < 1 || CurrentTrack > Disc.TrackCount ||
        CurrentTrack > TDiscRecord::MaxTracks)
        return 0;
    // Read afresh: between polls the music has gone on. A loaded disc is read in milliseconds.
    const TTrackEntry track = Disc.track(CurrentTrack);
    const std::int64_t elapsed = std::int64_t(m_form.CDPanel->Position()) - track.Start;
    return std::clamp<std::int64_t>(elapsed, 0, std::max(track.Length, 0));
}

void CdRemote::play()
{
    m_form.MMPlay->Click();
}

void CdRemote::pause()
{
    m_form.MMPause->Click();
}

void CdRemote::stop()
{
    m_form.MMStop->Click();
}

void CdRemote::next()
{
    m_form.MMNext->Click();
}

void CdRemote::previous()
{
    m_form.MMPrev->Click();
}

void CdRemote::seek(std::int64_t ms)
{
    Guarded(this, &CdRemote::seekInTrack)(ms);
}

void CdRemote::seekInTrack(std::int64_t ms)
{
    if (CurrentTrack < 1 || CurrentTrack > Disc.TrackCount || CurrentTrack > TDiscRecord::MaxTracks)
        return;
    const std::int64_t target = std::int64_t(Disc.track(CurrentTrack).Start) + ms;
    m_form.Loop().SeekTo(std::int32_t(std::min<std::int64_t>(target, Disc.TotalLength)));
    // As after a scan step: the panel shows where the device now stands.
    RefreshPosition(m_form.CDPanel->Position());
    m_form.ShowCurrentTime();
}

void CdRemote::setLoop(RemoteState::Loop loop)
{
    // The play-mode button of that mode, pressed; no loop is the disc played once.
    switch (loop) {
    case RemoteState::Loop::Track:
        m_form.TrackRepeat->Click();
        break;
    case RemoteState::Loop::Playlist:
        m_form.CDRepeat->Click();
        break;
    case RemoteState::Loop::None:
        m_form.CDOnce->Click();
        break;
    }
}

void CdRemote::setVolume(double volume)
{
    m_form.CDPanel->driver().setVolume(volume);
}

void CdRemote::raise()
{
    m_form.bringToFront();
}

void CdRemote::quit()
{
    Guarded(&m_form, &TCDForm::quitWithoutQuestion)();
}
