/*
 * Wraps a Unix-domain stream socket whose waits are bounded by a deadline. The descriptor is
 * non-blocking, so waiting happens only in poll: in waitFor for reading and writing, and as a
 * short sleep in connectTo. Received bytes gather in m_received, where receiveWithoutWaiting adds
 * them and takeLine cuts whole lines off the front. An error while connecting, sending or
 * receiving goes through fail, which records the code and closes the socket, so loops can simply
 * test isOpen.
 */
#include "UnixSocket.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kSocketType = SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK;
// A listener's full queue cannot be polled for room, so a connection tries again after this.
constexpr qint64 kFullQueueRetryMs = 5;
constexpr size_t kReceiveChunk = 4096;

// Nothing when sun_path cannot hold the path with its terminating zero.
std::optional<sockaddr_un> addressOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    // The length is counted in encoded bytes, not QString characters: on Linux sun_path has 108
    // bytes, so a path of 107 fits and one of 108 does not.
    if (name.isEmpty() || name.contains('\0') || size_t(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

int pollTimeoutMs(QDeadlineTimer deadline)
{
    // A negative remaining time means no limit, which poll writes as -1. Very long times are cut
    // to INT_MAX so the cast cannot overflow.
    const qint64 remaining = deadline.remainingTime();
    return remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX));
}

} // namespace

UnixSocket::~UnixSocket()
{
    close();
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
UnixSocket::UnixSocket(UnixSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error),
      m_received(std::move(other.m_received))
{}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept
{
    // Without this test, assigning a socket to itself would close it.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_received = std::move(other.m_received);
    }
    return *this;
}

UnixSocket UnixSocket::openFor(const QString& path, sockaddr_un& address)
{
    UnixSocket socket;
    const std::optional<sockaddr_un> found = addressOf(path);
    if (!found) {
        // Also the code for an empty path or one with a zero byte in it.
        socket.fail(ENAMETOOLONG);
        return socket;
    }
    address = *found;
    socket.m_fd = ::socket(AF_UNIX, kSocketType, 0);
    if (!socket.isOpen())
        socket.fail(errno);
    return socket;
}

UnixSocket UnixSocket::listenAt(const QString& path)
{
    sockaddr_un address;
    UnixSocket socket = openFor(path, address);
    if (socket.isOpen() && (::bind(socket.m_fd, asSockaddr(address), sizeof address) != 0 ||
                            ::listen(socket.m_fd, SOMAXCONN) != 0))
        socket.fail(errno);
    return socket;
}

UnixSocket UnixSocket::connectTo(const QString& path, QDeadlineTimer deadline)
{
    sockaddr_un address;
    UnixSocket socket = openFor(path, address);
    if (!socket.isOpen())
        return socket;
    // A Unix-domain connection is made at once or refused; only a full queue asks us to wait.
    while (::connect(socket.m_fd, asSockaddr(address), sizeof address) != 0) {
        if (errno == EISCONN)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            socket.fail(errno);
            break;
        }
        // The deadline is checked after an attempt, so connecting is tried at least once. With 3
        // ms left the sleep is 3 ms, not 5, and another attempt follows.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            socket.fail(ETIMEDOUT);
            break;
        }
        ::poll(nullptr, 0,
               int(remaining < 0 ? kFullQueueRetryMs : std::min(remaining, kFullQueueRetryMs)));
    }
    return socket;
}

void UnixSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // never retried: Linux has released the descriptor even on EINTR
    m_fd = -1;
    m_received.clear();
}

// A failure is recorded in the returned socket, not in the listener, which stays open for the next
// call.
UnixSocket UnixSocket::accept()
{
    UnixSocket accepted;
    while (isOpen()) {
        accepted.m_fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A caller that gave up while it waited in the queue is no reason to stop.
        if (accepted.isOpen() || (errno != EINTR && errno != ECONNABORTED))
            break;
    }
    if (!accepted.isOpen())
        accepted.m_error = isOpen() ? errno : EBADF;
    return accepted;
}

bool UnixSocket::writeAll(QByteArrayView data, QDeadlineTimer deadline)
{
    // send may take only part of the data, so the rest goes round again. The result of waitFor
    // needs no check: a timeout closes the socket, which ends the loop.
    while (isOpen() && !data.isEmpty()) {
        const ssize_t sent = ::send(m_fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (sent >= 0)
            data = data.sliced(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            waitFor(POLLOUT, deadline);
        else if (errno != EINTR)
            fail(errno);
    }
    return isOpen();
}

std::optional<QByteArray> UnixSocket::readLine(QDeadlineTimer deadline)
{
    for (;;) {
        // The buffer comes first, since one read may have brought several lines and the next may
        // need no wait.
        if (std::optional<QByteArray> line = takeLine())
            return line;
        if (!isOpen() || !waitFor(POLLIN, deadline) || !receiveWithoutWaiting())
            return std::nullopt;
    }
}

bool UnixSocket::receiveWithoutWaiting()
{
    while (isOpen()) {
        char chunk[kReceiveChunk];
        const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (received > 0) {
            m_received.append(chunk, received);
            if (overrun())
                return fail(EMSGSIZE);
            return true;
        }
        // An orderly hang-up is recorded as ECONNRESET too, and closing drops an unfinished line.
        if (received == 0)
            return fail(ECONNRESET);
        // Nothing to read yet is no failure, so true does not promise new bytes.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        if (errno != EINTR)
            return fail(errno);
    }
    return false;
}

std::optional<QByteArray> UnixSocket::takeLine()
{
    const qsizetype end = m_received.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_received.left(end);
    m_received.remove(0, end + 1);
    return line;
}

bool UnixSocket::sendWithoutWaiting(QByteArrayView data)
{
    while (isOpen()) {
        const ssize_t sent =
            ::send(m_fd, data.data(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == data.size())
            return true;
        if (sent >= 0) // the rest would have to wait
            return fail(EAGAIN);
        if (errno != EINTR)
            return fail(errno);
    }
    return false;
}

bool UnixSocket::fail(int error)
{
    // close leaves m_error alone, so the reason can still be read afterwards.
    m_error = error;
    close();
    return false;
}

bool UnixSocket::waitFor(short events, QDeadlineTimer deadline)
{
    pollfd entry = {m_fd, events, 0};
    for (;;) {
        // The time left is worked out anew after a signal, so interruptions do not lengthen the
        // wait.
        const int ready = ::poll(&entry, 1, pollTimeoutMs(deadline));
        // Hang-ups and errors show as ready too: the next read or write tells which.
        if (ready > 0)
            return true;
        if (ready == 0)
            return fail(ETIMEDOUT);
        if (errno != EINTR)
            return fail(errno);
    }
}

// Any line, the unfinished one included, that cannot fit with its end.
bool UnixSocket::overrun() const
{
    qsizetype start = 0;
    for (qsizetype end; (end = m_received.indexOf('\n', start)) >= 0; start = end + 1) {
        // The newline counts towards the limit: were it 8, then 7 bytes and a newline would pass,
        // while 8 bytes would fail with or without one.
        if (end - start >= MaxLineLength)
            return true;
    }
    return m_received.size() - start >= MaxLineLength;
}
