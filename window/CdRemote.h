// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mpris/RemotePlayer.h"
#include "player/PlayerState.h"

#include <QObject>
#include <memory>

class MprisService;
class TCDForm;
class Transport;
struct PlayerModel;

// The player as the desktop's remote control sees it. Commands go to the player's command layer,
// as the buttons' do, so a media key and a click never behave differently; the state and what
// may be done are read from the player's model. Once offered on the session bus, the desktop
// hears of changes at every poll and of jumps after a scan.
class CdRemote : public QObject, public RemotePlayer
{
    Q_OBJECT
public:
    explicit CdRemote(TCDForm& form, QObject* parent = nullptr);
    ~CdRemote() override;

    // Media keys, the sound menu and playerctl reach the player from now on; without a session
    // bus nothing happens and nothing is said.
    bool publishOnSessionBus();

    RemoteState state() const override;
    std::int64_t positionMs() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seek(std::int64_t ms) override;
    void setLoop(RemoteState::Loop loop) override;
    void setVolume(double volume) override;
    void raise() override;
    void quit() override;

signals:
    // After each poll of the device, and after a scan moved the position.
    void polled();
    void jumped();

private:
    void give(TransportCommand command);

    TCDForm& m_form;
    const PlayerModel& m_model;
    Transport& m_transport;
    std::unique_ptr<MprisService> m_service;
};
