// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogLock.h"

#include "catalog/CatalogLog.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

struct flock wholeFile()
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // from the start, l_len 0: the whole file
    return lock;
}

// One wait for the lock. The thread owns the descriptor until it hands it over; when the window
// has given up meanwhile, the descriptor closes as the thread ends, which lets the lock go the
// moment it was got.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable finished;
    FileDescriptor fd;
    bool done = false;
    bool abandoned = false;
    int error = 0;
};

void waitForLock(const std::shared_ptr<Waiter>& waiter)
{
    // Only this thread touches the descriptor until `done` hands it over.
    const int fd = waiter->fd.get();
    struct flock lock = wholeFile();
    int result;
    do
        result = ::fcntl(fd, F_OFD_SETLKW, &lock);
    while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    const std::lock_guard guard(waiter->mutex);
    if (waiter->abandoned) {
        waiter->fd.reset();
        return;
    }
    waiter->done = true;
    waiter->error = error;
    waiter->finished.notify_one();
}

} // namespace

CatalogLock::Status CatalogLock::lock(const QString& lockPath, std::chrono::milliseconds wait)
{
    Q_ASSERT(!m_fd.isValid());
    // O_NONBLOCK: a FIFO put there must not hold the window; it is refused below.
    FileDescriptor fd(::open(QFile::encodeName(lockPath).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.isValid()) {
        m_error = errno == EISDIR ? 0 : errno;
        return Status::Failed;
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        m_error = 0;
        return Status::Failed;
    }
    struct flock lock = wholeFile();
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0) {
        m_fd = std::move(fd);
        return Status::Locked;
    }
    if (errno != EAGAIN && errno != EACCES) {
        m_error = errno;
        return Status::Failed;
    }

    qCDebug(lcCatalog).noquote() << "Waiting for the lock of another writer on" << lockPath;
    // Waiters blocked in the kernel are woken as the lock goes and so get it in turn, where a
    // poll sleeps through releases and starves; that wait has no limit, so it runs on a thread.
    auto waiter = std::make_shared<Waiter>();
    waiter->fd = std::move(fd);
    std::unique_lock guard(waiter->mutex);
    try {
        std::thread(waitForLock, waiter).detach();
    } catch (const std::system_error& error) {
        m_error = error.code().value();
        return Status::Failed;
    }
    if (!waiter->finished.wait_for(guard, wait, [&] { return waiter->done; })) {
        waiter->abandoned = true;
        return Status::InUse;
    }
    if (waiter->error != 0) {
        m_error = waiter->error;
        return Status::Failed;
    }
    m_fd = std::move(waiter->fd);
    return Status::Locked;
}
