#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <optional>

struct sockaddr_un;

// Qt Network is kept out of the player to save its memory and start-up time, so the
// single-instance guard talks over this small Unix-domain stream socket of its own.
//
// Owns its descriptor, which is always non-blocking and closed on exec: the waiting calls wait
// with poll() up to their deadline, and the calls without a deadline never wait at all, so a
// peer that stops reading cannot hold up the event loop. Lines end in '\n' and are at most
// MaxLineLength bytes long, their end included; a peer that sends more without a line end is
// not one of ours. A socket that fails, a passed deadline included, is closed: what was said on
// it can no longer be told apart from what comes late.
class UnixSocket
{
public:
    static constexpr qsizetype MaxLineLength = 1024;

    UnixSocket() = default;
    ~UnixSocket();
    UnixSocket(UnixSocket&& other) noexcept;
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    // A socket listening at `path`, or a closed one whose error() tells why.
    static UnixSocket listenAt(const QString& path);
    // A connection to whoever listens at `path`, or a closed socket whose error() tells why
    // (ETIMEDOUT when the deadline passed first).
    static UnixSocket connectTo(const QString& path, QDeadlineTimer deadline);

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The errno value of the last failure; ECONNRESET also when the peer hung up.
    int error() const { return m_error; }
    void close();

    // The next connection waiting on a listening socket; closed when none waits (EAGAIN).
    UnixSocket accept();

    bool writeAll(QByteArrayView data, QDeadlineTimer deadline);
    // The next line without its end; nothing when the deadline passed, the peer closed or sent
    // a line that is too long.
    std::optional<QByteArray> readLine(QDeadlineTimer deadline);

    // Reads what has arrived. False when the peer has closed, failed or overrun the line length.
    bool receiveWithoutWaiting();
    // A complete line from what has arrived, without its end.
    std::optional<QByteArray> takeLine();
    // False unless all of `data` could be handed to the kernel at once.
    bool sendWithoutWaiting(QByteArrayView data);

private:
    // A new socket and the address for `path`; closed, with its error, when either cannot be had.
    static UnixSocket openFor(const QString& path, sockaddr_un& address);
    bool fail(int error);
    bool waitFor(short events, QDeadlineTimer deadline);
    bool overrun() const;

    int m_fd = -1;
    int m_error = 0;
    QByteArray m_received;
};
