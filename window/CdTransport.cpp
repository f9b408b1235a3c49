// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Cd.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"

#include <QComboBox>
#include <QTimer>

// The transport buttons, the track list and the scan: the window's side of them. The commands
// themselves live in Transport and Scan.

void TCDForm::connectTransport()
{
    m_transport = std::make_unique<Transport>(*CDPanel, *m_loop, *this, *this);
    m_scan = std::make_unique<Scan>(*CDPanel, m_model, *this, *Ticker, *MoveTimer);

    Transport* const transport = m_transport.get();
    const std::pair<TSpeedButton*, void (Transport::*)()> clicks[] = {
        {MMPlay, &Transport::MMPlayClick},     {MMPause, &Transport::MMPauseClick},
        {MMStop, &Transport::MMStopClick},     {MMForward, &Transport::MMForwardClick},
        {MMRewind, &Transport::MMRewindClick}, {MMNext, &Transport::MMNextClick},
        {MMPrev, &Transport::MMPrevClick},     {MMEject, &Transport::MMEjectClick},
    };
    for (const auto& [button, click] : clicks)
        connect(button, &TSpeedButton::clicked, this, Guarded(transport, click));
    // Only the user's pick: the program's own selection does not play anything.
    connect(TrackList, &QComboBox::activated, this, Guarded(this, &TCDForm::TrackListClick));

    connect(MMForward, &TSpeedButton::mouseDown, this, Guarded(this, &TCDForm::MMForwardMouseDown));
    connect(MMRewind, &TSpeedButton::mouseDown, this, Guarded(this, &TCDForm::MMRewindMouseDown));
    connect(MMForward, &TSpeedButton::mouseUp, this, Guarded(this, &TCDForm::MMForwardMouseUp));
    connect(MMRewind, &TSpeedButton::mouseUp, this, Guarded(this, &TCDForm::MMRewindMouseUp));
    connect(MoveTimer, &QTimer::timeout, this, Guarded(this, &TCDForm::MoveTimerTimer));
}

void TCDForm::TrackListClick()
{
    m_transport->TrackListClick(TrackList->currentIndex());
}

void TCDForm::MMForwardMouseDown()
{
    m_scan->Press(true);
}

void TCDForm::MMRewindMouseDown()
{
    m_scan->Press(false);
}

void TCDForm::MMForwardMouseUp()
{
    m_scan->Release();
    emit scanned();
}

void TCDForm::MMRewindMouseUp()
{
    m_scan->Release();
    emit scanned();
}

void TCDForm::MoveTimerTimer()
{
    m_scan->MoveTimerTimer();
}

void TCDForm::ShowGiven(TransportCommand command)
{
    transportButton(command)->ShowClick();
}

TSpeedButton* TCDForm::transportButton(TransportCommand command) const
{
    TSpeedButton* const buttons[] = {MMPlay,   MMPause, MMStop, MMForward,
                                     MMRewind, MMNext,  MMPrev, MMEject};
    return buttons[int(command)];
}

void TCDForm::RaiseButton(Button button)
{
    switch (button) {
    case Button::Forward:
        MMForward->setDown(false);
        break;
    case Button::Rewind:
        MMRewind->setDown(false);
        break;
    case Button::Eject:
        MMEject->setDown(false);
        break;
    }
}
