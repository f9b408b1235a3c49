// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/LocalListener.h"

#include "desktop/DesktopLog.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a listener out of descriptors, its spare lent out, waits before it tries again.
constexpr int kShortagePauseMs = 250;

int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

LocalListener::LocalListener(QObject* parent) : QObject(parent) {}

LocalListener::~LocalListener()
{
    delete m_notifier;
    if (m_socket.isValid()) {
        m_socket.reset();
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool LocalListener::listen(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        m_error = QStringLiteral("the path is too long for a local socket");
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    FileDescriptor spare(openSpare());
    if (!socket.isValid() || !spare.isValid()) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::unlink(name.constData()); // left by a dead process that had our id
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_socket = std::move(socket);
    m_spare = std::move(spare);
    m_path = path;
    m_notifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalListener::acceptPending);
    return true;
}

void LocalListener::acceptPending()
{
    if (!m_spare.isValid() && !m_spareLent)
        m_spare.reset(openSpare()); // given back while the shortage lasted
    for (;;) {
        const int fd = ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            takeCall(fd, false);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (!outOfDescriptors(error)) {
            qCWarning(lcDesktop).noquote()
                << "Cannot take a call from another copy:" << std::strerror(error);
            return;
        }
        if (m_spareLent || !m_spare.isValid())
            return waitForADescriptor();
        // The spare makes room for this caller.
        qCWarning(lcDesktop) << "Out of file descriptors: answering another copy on the spare";
        m_spare.reset();
        const int onSpare =
            ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (onSpare < 0) {
            m_spare.reset(openSpare());
            return waitForADescriptor();
        }
        takeCall(onSpare, true);
    }
}

void LocalListener::takeCall(int fd, bool onTheSpare)
{
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        if (onTheSpare)
            m_spare.reset(openSpare());
        return;
    }
    if (onTheSpare) {
        m_spareLent = true;
        connect(socket, &QObject::destroyed, this, &LocalListener::takeTheSpareBack);
    }
    emit newConnection(socket);
}

// Callers wait in the queue; trying again at once would only spin.
void LocalListener::waitForADescriptor()
{
    m_notifier->setEnabled(false);
    QTimer::singleShot(kShortagePauseMs, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

void LocalListener::takeTheSpareBack()
{
    m_spareLent = false;
    m_spare.reset(openSpare());
    if (m_notifier)
        m_notifier->setEnabled(true);
}
