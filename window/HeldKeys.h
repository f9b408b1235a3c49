// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>

class QKeyEvent;

// Which keys are down, so that a held key counts as one press whatever the platform marks as
// auto-repeat. X repeats a held key as a release and a press with the same time stamp; Qt marks
// the pair as a repeat only when the press is already queued as the release is read, which on a
// busy desktop leaves most pairs unmarked. Here a press of a key already down is a repeat, and
// a release is taken as the key going up only once no press of the same key at the same time
// has followed it, a moment later. Events without a time stamp (sent by the program itself)
// go up at once.
class HeldKeys : public QObject
{
    Q_OBJECT
public:
    explicit HeldKeys(QObject* parent = nullptr);

    // True when the key of `event` goes down; false when it is down already and repeats.
    bool press(const QKeyEvent& event);
    // The key of `event` came up, or its repeat did: keyUp() follows, at once or a moment later.
    void release(const QKeyEvent& event);
    bool isDown(const QKeyEvent& event) const;
    // Every key up, without keyUp(): the releases will go to another window.
    void forget();

    // How long a release waits for the press of its repeat, in milliseconds.
    static constexpr int kRepeatWait = 50;

signals:
    // The key (Qt::Key) is up: its release was no repeat.
    void keyUp(int key);

private:
    struct Down
    {
        int key = 0;              // Qt::Key, for keyUp()
        quint64 releasedAt = 0;   // the time stamp of a release not yet taken, or 0
        quint64 releaseCount = 0; // tells a pending release from a later one
    };
    void takeRelease(quint32 code, quint64 count);

    QHash<quint32, Down> m_down; // by key code: the key's place on the keyboard
};
