// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CdRemote.h"

#include "mpris/MprisControl.h"
#include "mpris/MprisService.h"
#include "player/MediaPlayer.h"
#include "player/Transport.h"
#include "record/LocalPath.h"
#include "shared/PlayerModel.h"
#include "window/Cd.h"
#include "window/Guarded.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

// A drive's track as GStreamer's CD source names it, cdda://DEVICE#TRACK (cdda:///dev/sr0#3),
// the form the players built on it use; a disc image is its cue sheet's file:// URL.
QString trackUrl(const QString& device, int track)
{
    if (device.isEmpty())
        return {};
    const QString path = LocalPath::absolute(device);
    if (path.startsWith(QLatin1String("/dev/")))
        return QStringLiteral("cdda://%1#%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")))
            .arg(track);
    // A folder named in a code page goes as its bytes, which QUrl would take for UTF-16.
    if (LocalPath::keepsBytes(path))
        return QStringLiteral("file://") +
               QString::fromLatin1(LocalPath::toNative(path).toPercentEncoding("/"));
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

} // namespace

CdRemote::CdRemote(TCDForm& form, QObject* parent)
    : QObject(parent), m_form(form), m_model(form.model()), m_transport(form.transport())
{
    // Connected after the window's own handlers, so these come once the poll or scan is done.
    connect(form.Ticker, &QTimer::timeout, this, &CdRemote::polled);
    connect(&form, &TCDForm::scanned, this, &CdRemote::jumped);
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
    switch (m_model.PlayerState) {
    case psPlaying:
        state.playback = RemoteState::Playback::Playing;
        break;
    case psPaused:
        state.playback = RemoteState::Playback::Paused;
        break;
    default:
        break;
    }
    switch (m_model.PlayMode) {
    case pmTrackRepeat:
        state.loop = RemoteState::Loop::Track;
        break;
    case pmCDRepeat:
        state.loop = RemoteState::Loop::Playlist;
        break;
    default:
        break;
    }
    if (!m_model.DiscId.isEmpty() && m_model.IsDiscTrack(m_model.CurrentTrack)) {
        const TTrackEntry track = m_model.Disc.track(m_model.CurrentTrack);
        state.discId = m_model.DiscId;
        state.track = m_model.CurrentTrack;
        state.trackLengthMs = std::max(track.Length, 0);
        state.title = track.Name.toString();
        state.album = m_model.Disc.Title.toString();
        state.artist = m_model.Disc.Artist.toString();
        state.url = trackUrl(m_form.CDPanel->driver().deviceName(), state.track);
        if (const QString cover = m_form.coverArtFile(); !cover.isEmpty())
            state.artUrl = QString::fromLatin1(QUrl::fromLocalFile(cover).toEncoded());
    }
    state.canPlay = m_transport.Allows(TransportCommand::Play);
    state.canPause = m_transport.Allows(TransportCommand::Pause);
    state.canStop = m_transport.Allows(TransportCommand::Stop);
    // Offered only where the command would do something, so the desktop greys out a Next on
    // the last track.
    state.canGoNext = m_transport.Moves(TransportCommand::Next);
    state.canGoPrevious = m_transport.Moves(TransportCommand::Prev);
    // What the scan buttons do, a seek does.
    state.canSeek = state.track != 0 && m_transport.Allows(TransportCommand::Forward);
    const CdAudioDriver& driver = m_form.CDPanel->driver();
    // A drive's own audio output is beyond the program's reach.
    state.volumeSettable = !driver.playsWithoutProgram();
    state.volume = state.volumeSettable ? driver.volume() : 1.0;
    return state;
}

std::int64_t CdRemote::positionMs() const
{
    if (m_model.DiscId.isEmpty() || !m_model.IsDiscTrack(m_model.CurrentTrack))
        return 0;
    // Read afresh: between polls the music has gone on. A loaded disc is read in milliseconds.
    const TTrackEntry track = m_model.Disc.track(m_model.CurrentTrack);
    const std::int64_t elapsed = std::int64_t(m_form.CDPanel->Position()) - track.Start;
    return std::clamp<std::int64_t>(elapsed, 0, std::max(track.Length, 0));
}

void CdRemote::play()
{
    give(TransportCommand::Play);
}

void CdRemote::pause()
{
    give(TransportCommand::Pause);
}

void CdRemote::stop()
{
    give(TransportCommand::Stop);
}

void CdRemote::next()
{
    give(TransportCommand::Next);
}

void CdRemote::previous()
{
    give(TransportCommand::Prev);
}

void CdRemote::give(TransportCommand command)
{
    Guarded(&m_transport, &Transport::Give)(command);
}

void CdRemote::seek(std::int64_t ms)
{
    Guarded(&m_transport, &Transport::SeekInTrack)(ms);
}

void CdRemote::setLoop(RemoteState::Loop loop)
{
    // No loop is the disc played once.
    const TPlayMode mode = loop == RemoteState::Loop::Track      ? pmTrackRepeat
                           : loop == RemoteState::Loop::Playlist ? pmCDRepeat
                                                                 : pmCDOnce;
    Guarded(&m_transport, &Transport::ChoosePlayMode)(mode);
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
