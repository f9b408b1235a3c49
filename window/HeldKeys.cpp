// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/HeldKeys.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

// The key's place on the keyboard when the platform tells it, which stays the same whatever
// modifier is held; the key's meaning for events the program makes itself.
quint32 codeOf(const QKeyEvent& event)
{
    return event.nativeScanCode() != 0 ? event.nativeScanCode()
                                       : quint32(event.key()) | 0x80000000u;
}

} // namespace

HeldKeys::HeldKeys(QObject* parent) : QObject(parent) {}

bool HeldKeys::press(const QKeyEvent& event)
{
    const quint32 code = codeOf(event);
    const auto found = m_down.find(code);
    if (found != m_down.end()) {
        Down& down = *found;
        if (down.releasedAt == 0 || down.releasedAt == event.timestamp()) {
            // Held all along, or the press of a release-and-press repeat.
            down.releasedAt = 0;
            ++down.releaseCount;
            return false;
        }
        // A real release before a new press: it goes up first.
        const int key = down.key;
        m_down.erase(found);
        emit keyUp(key);
    }
    if (event.isAutoRepeat())
        return false; // a key held down before this window saw it go down
    m_down.insert(code, Down{event.key(), 0, 0});
    return true;
}

void HeldKeys::release(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return;
    const quint32 code = codeOf(event);
    const auto found = m_down.find(code);
    if (found == m_down.end())
        return;
    if (event.timestamp() == 0) {
        const int key = found->key;
        m_down.erase(found);
        emit keyUp(key);
        return;
    }
    found->releasedAt = event.timestamp();
    const quint64 count = ++found->releaseCount;
    QTimer::singleShot(kRepeatWait, this, [this, code, count] { takeRelease(code, count); });
}

void HeldKeys::takeRelease(quint32 code, quint64 count)
{
    const auto found = m_down.find(code);
    if (found == m_down.end() || found->releaseCount != count || found->releasedAt == 0)
        return;
    const int key = found->key;
    m_down.erase(found);
    emit keyUp(key);
}

bool HeldKeys::isDown(const QKeyEvent& event) const
{
    return m_down.contains(codeOf(event));
}

void HeldKeys::forget()
{
    m_down.clear();
}
