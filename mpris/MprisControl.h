// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mpris/RemotePlayer.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// The rules of the desktop's remote control (MPRIS2) over a RemotePlayer, without the bus: which
// command reaches the player when, what the player's properties read, and which of them have
// changed since the desktop was last told. Track ids are object path texts here; the bus side
// sends them as object paths.
class MprisControl : public QObject
{
    Q_OBJECT
public:
    // The track id that stands for "no track".
    static constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    explicit MprisControl(RemotePlayer& player, QObject* parent = nullptr);

    // org.mpris.MediaPlayer2
    void raise();
    void quit();

    // org.mpris.MediaPlayer2.Player: commands
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);

    // org.mpris.MediaPlayer2.Player: properties
    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    QVariantMap metadata() const;
    qint64 positionUs() const;
    double volume() const;
    void setVolume(double volume);
    // The player's properties that the desktop is told of when they change (Position is not
    // among them: the desktop counts on from the last Seeked).
    QVariantMap properties() const;

    static QString trackId(const RemoteState& state);

public slots:
    // Sends propertiesChanged() with the properties that differ from those last sent.
    void refresh();
    // The position jumped (a seek, a scan): sends seeked() with where it stands now.
    void announceSeek();

signals:
    void propertiesChanged(const QVariantMap& changed);
    void seeked(qint64 positionUs);

private:
    static QVariantMap propertiesOf(const RemoteState& state);
    static QVariantMap metadataOf(const RemoteState& state);

    RemotePlayer& m_player;
    QVariantMap m_told;
};
