// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/Glyphs.h"
#include "window/HeldKeys.h"

#include <QWidget>

// A speed button: a small picture button that can stay down. Buttons with the same non-zero
// GroupIndex on the same parent are exclusive: one going down raises the others. With
// AllowAllUp a click on a button that is down raises it. A click toggles Down before the
// clicked() handlers run. Looks: up, disabled, held by the mouse, down.
//
// Any mouse button pressed on it sends mouseDown(), and its release mouseUp(); a left release
// over the button is followed by the click. Every mouseDown() gets its mouseUp(): when the
// button is disabled or hidden while held, or a modal window takes the mouse from it, the
// release is sent then, since the real one will never reach it.
//
// The keyboard reaches it with Tab (a click does not take the focus, so the mouse sees the
// button as before): Return or Enter held down is a left button held on it, with the same
// mouseDown(), mouseUp() and click, and the key's auto-repeat is not a new press, marked as one
// or not (HeldKeys). A dotted frame shows the focus.
class TSpeedButton : public QWidget
{
    Q_OBJECT
public:
    explicit TSpeedButton(Glyph glyph, QWidget* parent = nullptr);

    int GroupIndex() const { return m_groupIndex; }
    void setGroupIndex(int index) { m_groupIndex = index; }
    bool AllowAllUp() const { return m_allowAllUp; }
    void setAllowAllUp(bool allow) { m_allowAllUp = allow; }
    bool Flat() const { return m_flat; }
    void setFlat(bool flat);
    // Space between the picture and the left edge; -1 centres it.
    void setMargin(int margin);

    bool Down() const { return m_down; }
    // Going down raises the other buttons of the group. Without AllowAllUp the only down button
    // of a group cannot be raised.
    void setDown(bool down);
    bool Held() const { return m_held; }

    // One of a row of choices of which one is down (time display, play mode): screen readers
    // see a radio button, checked while down, rather than a push button.
    bool Choice() const { return m_choice; }
    void setChoice(bool choice) { m_choice = choice; }

    // The hint is kept even where it is not shown.
    QString Hint() const { return m_hint; }
    void setHint(const QString& hint, bool shown);

    // What a mouse click does: toggles Down as the group allows, then emits clicked().
    void Click();
    // What a click shows, without its clicked(): for a command given by a key or the desktop.
    void ShowClick();
    // A key that stands for this button wherever the focus is, held as Return is held on it:
    // mouseDown() now, mouseUp() and the click when it ends. Nothing while disabled or held.
    void beginKeyHold();
    void endKeyHold();

    QSize sizeHint() const override;

signals:
    void clicked();
    void mouseDown();
    void mouseUp();

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void raiseOthersInGroup();
    void abandonPress();
    void tellDownChanged();
    void pressKeyUp(int key);

    Glyph m_glyph;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_flat = false;
    int m_margin = -1;
    bool m_down = false;
    bool m_choice = false;
    bool m_held = false;             // the mouse holds it and is over it
    bool m_pressing = false;         // the left button went down on it
    Qt::MouseButtons m_mouseButtons; // buttons that went down on it and are not released yet
    bool m_keyHeld = false;          // a key holds it: Return, Enter or one that stands for it
    HeldKeys* m_keys;                // Return and Enter, while the focus is here
    bool m_hovered = false;
    QString m_hint;
};
