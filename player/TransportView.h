// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/PlayerState.h"
#include "shared/PlayerModel.h"

#include <QString>

// What the transport commands need from the main window beyond the poll loop's view: raising a
// button after its click, the window caption, and the mode buttons.
class TransportView
{
public:
    enum class Button
    {
        Forward,
        Rewind,
        Eject,
    };

    virtual ~TransportView() = default;

    // Sets the button's Down to false; a button the click left down goes up.
    virtual void RaiseButton(Button button) = 0;
    // A command given without its button (a key, the desktop's remote): the button shows what
    // its click would have shown.
    virtual void ShowGiven(TransportCommand command) = 0;
    // The text, or the program's name for an empty one.
    virtual void SetWindowCaption(const QString& text) = 0;
    // The mode's button down and the others of its group up.
    virtual void ShowPlayMode(TPlayMode mode) = 0;
    virtual void ShowTimeDisplay(TTimeDisplay mode) = 0;
};
