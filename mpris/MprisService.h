// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class MprisControl;
class RemotePlayer;

// The player on the session bus, where media keys, the desktop's sound menu and lock screen and
// playerctl find it: the name org.mpris.MediaPlayer2.zeltrix_cdplayer, the object
// /org/mpris/MediaPlayer2 with the interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player (MPRIS 2.2). Requests run on the thread that owns this object,
// between the player's own events.
class MprisService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* BusName = "org.mpris.MediaPlayer2.zeltrix_cdplayer";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(RemotePlayer& player, QObject* parent = nullptr);
    ~MprisService() override;

    // Offers the player on the session bus. Without a session bus, or when the bus refuses,
    // false and nothing else: the player runs on without a remote control.
    bool registerOnSessionBus();
    // The name taken on the bus; empty while not registered. Should another player hold the
    // name already, this one takes the name with ".instance<pid>" added, as MPRIS asks.
    QString busName() const { return m_busName; }
    MprisControl& control() { return *m_control; }

private:
    void sendPropertiesChanged(const QVariantMap& changed);

    MprisControl* m_control;
    QString m_busName;
};
