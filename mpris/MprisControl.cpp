// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisControl.h"

#include "mpris/MprisLog.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 UsPerMs = 1000;

QString loopText(RemoteState::Loop loop)
{
    switch (loop) {
    case RemoteState::Loop::Track:
        return QStringLiteral("Track");
    case RemoteState::Loop::Playlist:
        return QStringLiteral("Playlist");
    case RemoteState::Loop::None:
        break;
    }
    return QStringLiteral("None");
}

QString playbackText(RemoteState::Playback playback)
{
    switch (playback) {
    case RemoteState::Playback::Playing:
        return QStringLiteral("Playing");
    case RemoteState::Playback::Paused:
        return QStringLiteral("Paused");
    case RemoteState::Playback::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// An object path element takes letters, digits and "_" only.
QString pathElement(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    return QString(text).replace(other, QStringLiteral("_"));
}

} // namespace

MprisControl::MprisControl(RemotePlayer& player, QObject* parent)
    : QObject(parent), m_player(player), m_told(propertiesOf(player.state()))
{}

void MprisControl::raise()
{
    m_player.raise();
}

void MprisControl::quit()
{
    m_player.quit();
}

void MprisControl::play()
{
    const RemoteState state = m_player.state();
    // The Play button restarts a playing track; the desktop's Play leaves it playing.
    if (state.playback != RemoteState::Playback::Playing && state.canPlay)
        m_player.play();
}

void MprisControl::pause()
{
    const RemoteState state = m_player.state();
    // The Pause button toggles; the desktop's Pause leaves a paused disc paused.
    if (state.playback == RemoteState::Playback::Playing && state.canPause)
        m_player.pause();
}

void MprisControl::playPause()
{
    if (m_player.state().playback == RemoteState::Playback::Playing)
        pause();
    else
        play();
}

void MprisControl::stop()
{
    if (m_player.state().canStop)
        m_player.stop();
}

void MprisControl::next()
{
    if (m_player.state().canGoNext)
        m_player.next();
}

void MprisControl::previous()
{
    if (m_player.state().canGoPrevious)
        m_player.previous();
}

void MprisControl::seek(qint64 offsetUs)
{
    const RemoteState state = m_player.state();
    if (!state.canSeek || state.track == 0)
        return;
    const qint64 target = m_player.positionMs() + offsetUs / UsPerMs;
    if (target >= state.trackLengthMs) {
        next(); // past the end of the track
        return;
    }
    m_player.seek(std::max<qint64>(target, 0));
    announceSeek();
}

void MprisControl::setPosition(const QString& trackId, qint64 positionUs)
{
    const RemoteState state = m_player.state();
    if (!state.canSeek || state.track == 0)
        return;
    // A request for a track that is no longer current is stale.
    if (trackId != MprisControl::trackId(state)) {
        qCDebug(lcMpris) << "SetPosition for" << trackId << "ignored: not the current track";
        return;
    }
    if (positionUs < 0 || positionUs > state.trackLengthMs * UsPerMs)
        return;
    m_player.seek(positionUs / UsPerMs);
    announceSeek();
}

QString MprisControl::playbackStatus() const
{
    return playbackText(m_player.state().playback);
}

QString MprisControl::loopStatus() const
{
    return loopText(m_player.state().loop);
}

void MprisControl::setLoopStatus(const QString& status)
{
    RemoteState::Loop wanted;
    if (status == QLatin1String("None"))
        wanted = RemoteState::Loop::None;
    else if (status == QLatin1String("Track"))
        wanted = RemoteState::Loop::Track;
    else if (status == QLatin1String("Playlist"))
        wanted = RemoteState::Loop::Playlist;
    else {
        qCDebug(lcMpris) << "LoopStatus" << status << "ignored";
        return;
    }
    if (m_player.state().loop != wanted)
        m_player.setLoop(wanted);
}

QVariantMap MprisControl::metadata() const
{
    return metadataOf(m_player.state());
}

qint64 MprisControl::positionUs() const
{
    if (m_player.state().track == 0)
        return 0;
    return m_player.positionMs() * UsPerMs;
}

double MprisControl::volume() const
{
    return m_player.state().volume;
}

void MprisControl::setVolume(double volume)
{
    if (!m_player.state().volumeSettable || !std::isfinite(volume))
        return;
    // No louder than the disc itself: "playerctl volume 100" (a common slip for 1.0) or a stray
    // 2 would amplify, and a loud disc would clip. Above 100 % is for the desktop's own mixer,
    // and what it sets there is read back as it is.
    m_player.setVolume(std::clamp(volume, 0.0, 1.0));
}

QVariantMap MprisControl::properties() const
{
    return propertiesOf(m_player.state());
}

QString MprisControl::trackId(const RemoteState& state)
{
    if (state.track == 0)
        return QString::fromLatin1(NoTrack);
    return QStringLiteral("/org/zeltrix/cdplayer/disc_%1/track_%2")
        .arg(pathElement(state.discId))
        .arg(state.track);
}

void MprisControl::refresh()
{
    const QVariantMap now = properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_told.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_told = now;
    if (!changed.isEmpty())
        emit propertiesChanged(changed);
}

void MprisControl::announceSeek()
{
    emit seeked(positionUs());
}

QVariantMap MprisControl::propertiesOf(const RemoteState& state)
{
    return {
        {QStringLiteral("PlaybackStatus"), playbackText(state.playback)},
        {QStringLiteral("LoopStatus"), loopText(state.loop)},
        {QStringLiteral("Metadata"), metadataOf(state)},
        {QStringLiteral("Volume"), state.volume},
        {QStringLiteral("CanGoNext"), state.canGoNext},
        {QStringLiteral("CanGoPrevious"), state.canGoPrevious},
        {QStringLiteral("CanPlay"), state.canPlay},
        {QStringLiteral("CanPause"), state.canPause},
        {QStringLiteral("CanSeek"), state.canSeek},
    };
}

QVariantMap MprisControl::metadataOf(const RemoteState& state)
{
    if (state.track == 0)
        return {};
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), trackId(state)},
        {QStringLiteral("mpris:length"), qint64(state.trackLengthMs * UsPerMs)},
        {QStringLiteral("xesam:trackNumber"), state.track},
    };
    // Names the catalog does not have are left out rather than sent empty.
    if (!state.title.isEmpty())
        metadata.insert(QStringLiteral("xesam:title"), state.title);
    if (!state.album.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), state.album);
    if (!state.artist.isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{state.artist});
    if (!state.url.isEmpty())
        metadata.insert(QStringLiteral("xesam:url"), state.url);
    if (!state.artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), state.artUrl);
    return metadata;
}
