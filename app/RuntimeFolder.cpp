/*
 * Picks the folder for the sockets, creates it or checks the one already there, and gives out its
 * path only once it is known to be ours with owner-only rights.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ensurePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only the last level is made, so a missing parent is a failure. A folder that already exists
    // goes on to the checks below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Opened without following links so the checks and the mode change hit the same folder.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // The mask takes in the set-id and sticky bits, so a mode of 02700 is reset to 0700 too.
    const bool private_ = ours && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return private_;
}

} // namespace

QString instanceSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                               ? runtime + QStringLiteral("/zeltrix-cdplayer")
                               : QDir::tempPath() + QStringLiteral("/zeltrix-cdplayer-") +
                                     QString::number(::geteuid());
    return ensurePrivateFolder(folder) ? QDir::cleanPath(folder) : QString();
}
