// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mpris/RemotePlayer.h"

#include <QObject>
#include <memory>

class MprisService;
class TCDForm;

// The main window as the desktop's remote control sees it. Commands are clicks on the window's
// own buttons, so a media key and a click never behave differently; the state is read from
// the player's globals and the buttons' enabled states. Once offered on the session bus, the
// desktop hears of changes at every poll and of jumps after a scan.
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
    void seekInTrack(std::int64_t ms);

    TCDForm& m_form;
    std::unique_ptr<MprisService> m_service;
};
