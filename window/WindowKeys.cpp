// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>
#include <utility>

WindowKeys::WindowKeys(QWidget& window) : QObject(&window), m_window(window)
{
    // The application's filter: a key goes to whichever widget has the focus, and the shortcut
    // map asks that widget first.
    qApp->installEventFilter(this);
    connect(&m_keys, &HeldKeys::keyUp, this, &WindowKeys::keyUp);
}

WindowKeys::~WindowKeys()
{
    qApp->removeEventFilter(this);
}

void WindowKeys::bind(const QKeySequence& key, std::function<void()> action)
{
    // Window-wide, so not in the catalog editor or any other dialog.
    auto* shortcut = new QShortcut(key, &m_window);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
    m_shortcuts.insert(key[0]);
}

void WindowKeys::bindHold(Qt::Key key, std::function<void()> down, std::function<void()> up)
{
    m_holds.insert(key, Hold{std::move(down), std::move(up)});
}

// A key event goes to the focus widget and on to its parents; it is counted where it starts.
bool WindowKeys::inWindow(QObject* receiver) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != &m_window)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus ? widget == focus : widget == &m_window;
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!inWindow(watched) || !m_shortcuts.contains(key->keyCombination()))
            break;
        if (!m_keys.press(*key)) {
            // Taken here, so the shortcut does not act; the press that follows is dropped.
            key->accept();
            m_eatPress = true;
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!inWindow(watched))
            break;
        if (std::exchange(m_eatPress, false))
            return true;
        const auto hold = m_holds.find(key->key());
        if (hold == m_holds.end())
            break;
        if (m_keys.press(*key) && !hold->held) {
            hold->held = true;
            hold->down();
        }
        return true;
    }
    case QEvent::KeyRelease: {
        // Wherever it goes in the window: the focus may have moved since the press. Seen again
        // on its way to the parents, it changes nothing more.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &m_window || !m_keys.isDown(*key))
            break;
        m_keys.release(*key);
        return m_holds.contains(key->key());
    }
    case QEvent::ActivationChange:
        if (watched == &m_window && !m_window.isActiveWindow())
            letGoOfEverything();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowKeys::keyUp(int key)
{
    const auto hold = m_holds.find(key);
    if (hold != m_holds.end() && std::exchange(hold->held, false))
        hold->up();
}

void WindowKeys::letGoOfEverything()
{
    m_keys.forget();
    m_eatPress = false;
    for (Hold& hold : m_holds) {
        if (std::exchange(hold.held, false))
            hold.up();
    }
}
