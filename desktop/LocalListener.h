// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/FileDescriptor.h"

#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

// A listening local socket that outlasts a shortage of file descriptors. QLocalServer closes
// itself, socket file and all, the first time it cannot take a call, and a new copy that looks
// then finds none running. This one keeps its socket and a spare descriptor: out of
// descriptors, the spare is given up for the next caller, who is answered as usual, and taken
// again when that caller is let go; further callers wait in the queue meanwhile.
class LocalListener : public QObject
{
    Q_OBJECT
public:
    explicit LocalListener(QObject* parent = nullptr);
    // Closes the socket and removes its file, so no later copy takes it for one a crash left.
    ~LocalListener() override;

    // Listens at `path`, replacing a file a dead process left there. False when it cannot, with
    // errorString() telling why.
    bool listen(const QString& path);
    QString errorString() const { return m_error; }

signals:
    // A caller, as a connected socket that is the receiver's to delete.
    void newConnection(QLocalSocket* socket);

private:
    void acceptPending();
    void takeCall(int fd, bool onTheSpare);
    void waitForADescriptor();
    void takeTheSpareBack();

    FileDescriptor m_socket;
    FileDescriptor m_spare;
    bool m_spareLent = false;
    QSocketNotifier* m_notifier = nullptr;
    QString m_path;
    QString m_error;
};
