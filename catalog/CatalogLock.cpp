// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogLock.h"

#include "catalog/CatalogLog.h"
#include "record/LocalPath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace {

// The kernel may tell a close a moment before it lets that descriptor's lock go, and a program
// may unlock without closing: a waiter looks again this often even when it hears nothing.
constexpr std::chrono::milliseconds kLookAgain{10};

bool tryLock(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // from the start, l_len 0: the whole file
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Holders let the lock go by closing the lock file, killed ones too, so a waiter that hears the
// closes tries again the moment the lock may be free. One that only slept and looked again would
// sleep through the releases while a writer writing again at once took the lock back first: with
// six writers at once, some waited out their second. Without inotify (its instances used up) the
// waiter only looks again.
FileDescriptor watchCloses(const QByteArray& lockName)
{
    FileDescriptor closes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (closes.isValid() &&
        ::inotify_add_watch(closes.get(), lockName.constData(), IN_CLOSE | IN_DONT_FOLLOW) < 0)
        closes.reset();
    return closes;
}

void awaitClose(const FileDescriptor& closes, std::chrono::milliseconds timeout)
{
    struct pollfd ready = {closes.get(), POLLIN, 0}; // a negative descriptor only sleeps
    if (::poll(&ready, 1, int(timeout.count())) > 0) {
        alignas(struct inotify_event) char events[4096];
        while (::read(closes.get(), events, sizeof events) > 0) {
        }
    }
}

} // namespace

CatalogLock::Status CatalogLock::lock(const QString& lockPath, std::chrono::milliseconds wait)
{
    Q_ASSERT(!m_fd.isValid());
    const QByteArray lockName = LocalPath::toNative(lockPath);
    // O_NONBLOCK: a FIFO put there must not hold the window; it is refused below.
    FileDescriptor fd(
        ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.isValid()) {
        m_error = errno == EISDIR ? 0 : errno;
        return Status::Failed;
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        m_error = 0;
        return Status::Failed;
    }

    // No thread waits in the kernel: a wait there can only be cut short by a signal, so it could
    // outlive the writer that gave up, holding the descriptor and then the lock.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    FileDescriptor closes;
    bool watching = false;
    for (;;) {
        if (tryLock(fd.get())) {
            m_fd = std::move(fd);
            return Status::Locked;
        }
        if (errno != EAGAIN && errno != EACCES) {
            m_error = errno;
            return Status::Failed;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero())
            return Status::InUse;
        if (!watching) {
            qCDebug(lcCatalog).noquote() << "Waiting for the lock of another writer on" << lockPath;
            closes = watchCloses(lockName);
            watching = true;
            continue; // a release before the watch began goes unheard
        }
        awaitClose(closes,
                   std::min(std::chrono::ceil<std::chrono::milliseconds>(left), kLookAgain));
    }
}
