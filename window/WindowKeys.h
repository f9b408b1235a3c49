// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/HeldKeys.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QSet>
#include <functional>

class QWidget;

// The keys of one window that work wherever its focus is, each counted once while it is held
// (HeldKeys), however the platform marks the repeats. Dialogs keep their own keys: only
// presses in this window count.
class WindowKeys : public QObject
{
    Q_OBJECT
public:
    explicit WindowKeys(QWidget& window);
    ~WindowKeys() override;

    // A key that acts once each time it goes down.
    void bind(const QKeySequence& key, std::function<void()> action);
    // A key held as a button is held: `down` as it goes down, `up` once it is up again, or
    // when the window loses the keyboard while it is held.
    void bindHold(Qt::Key key, std::function<void()> down, std::function<void()> up);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* receiver) const;
    void keyUp(int key);
    void letGoOfEverything();

    struct Hold
    {
        std::function<void()> down;
        std::function<void()> up;
        bool held = false;
    };
    QWidget& m_window;
    HeldKeys m_keys;
    QSet<QKeyCombination> m_shortcuts;
    QHash<int, Hold> m_holds; // by Qt::Key
    bool m_eatPress = false;  // the press of a repeat that its shortcut must not see
};
