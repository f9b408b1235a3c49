// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// The signals with which the desktop and the terminal end a program: SIGTERM (logging out,
// shutting down), SIGINT (Ctrl+C) and SIGHUP (the terminal closed). Each arrives as ending() on
// the thread that made this object, so the program can end as when the user closes it: its
// destructors run, and a drive capped for quiet reading gets its full speed back. The handler
// itself only writes the signal's number to a socket; a second signal finds the default action
// back and ends the program at once.
//
// One at a time: the handlers are the process's.
class EndingSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndingSignals(QObject* parent = nullptr);
    ~EndingSignals() override; // the default actions come back

    // The signal that has come, 0 while none has.
    int received() const { return m_received; }

signals:
    void ending(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};
