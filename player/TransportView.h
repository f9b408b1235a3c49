// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the transport commands need from the main window beyond the poll loop's view: raising a
// button after its click, and the window caption.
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
    // The text, or the program's name for an empty one.
    virtual void SetWindowCaption(const QString& text) = 0;
};
