// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RuntimeFolder.h"

#include "desktop/DesktopLog.h"
#include "record/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Opened without following links so the checks and what follows hit the same folder.
int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int ensurePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    const FileDescriptor folder(openFolder(path));
    if (!folder.isValid())
        return errno;
    struct stat st = {};
    if (::fstat(folder.get(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return EPERM;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        return errno;
    return 0;
}

// Folders of our own made in the shared temporary folder when the usual name there is taken,
// named "<usual name>.<nanoseconds since the epoch>-<random>", so the oldest sorts first.
QString fallbackPrefix(const QString& usual)
{
    return QFileInfo(usual).fileName() + u'.';
}

// The fallback folders in `parent` that we made: real folders (not links) owned by us with
// owner-only rights, oldest first. Another user can make a folder of any name, but not one of
// ours.
QStringList ownFallbacks(const QString& parent, const QString& prefix)
{
    QStringList found;
    const FileDescriptor folder(openFolder(parent));
    if (!folder.isValid())
        return found;
    const int fd = ::dup(folder.get());
    if (fd < 0)
        return found;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return found;
    }
    const QByteArray start = QFile::encodeName(prefix);
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat st = {};
        if (!QByteArray(entry->d_name).startsWith(start) ||
            ::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700)
            found << QFile::decodeName(entry->d_name);
    }
    found.sort();
    return found;
}

// With the usual name taken by another user (or something that is no folder of ours), the
// oldest private folder of ours beside it, made when there is none. Two copies that make one at
// the same moment both take the oldest, and the other is removed again.
QString fallbackFolder(const QString& usual, int* failure)
{
    const QString parent = QFileInfo(usual).absolutePath();
    const QString prefix = fallbackPrefix(usual);
    QStringList own = ownFallbacks(parent, prefix);
    QString made;
    if (own.isEmpty()) {
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const QString stamp = QStringLiteral("%1%2")
                                  .arg(qint64(now.tv_sec), 12, 10, QLatin1Char('0'))
                                  .arg(qint64(now.tv_nsec), 9, 10, QLatin1Char('0'));
        for (int attempt = 0; attempt < 8 && made.isEmpty(); ++attempt) {
            const QString name = prefix + stamp + u'-' +
                                 QString::number(QRandomGenerator::system()->generate64(), 36);
            const QString path = parent + u'/' + name;
            if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
                made = name;
                // The user's umask may have narrowed it further.
                if ((*failure = ensurePrivateFolder(path)) != 0)
                    return {};
            } else if (errno != EEXIST) {
                *failure = errno;
                return {};
            }
        }
        if (made.isEmpty()) {
            *failure = EEXIST;
            return {};
        }
        own = ownFallbacks(parent, prefix);
    }
    if (own.isEmpty()) {
        *failure = EPERM;
        return {};
    }
    if (!made.isEmpty() && own.first() != made)
        ::rmdir(QFile::encodeName(parent + u'/' + made).constData());
    const QString folder = parent + u'/' + own.first();
    *failure = ensurePrivateFolder(folder);
    return *failure == 0 ? folder : QString();
}

} // namespace

QString instanceSocketFolder(int* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool private_ = !runtime.isEmpty() && QDir::isAbsolutePath(runtime);
    QString folder = private_ ? runtime + QStringLiteral("/zeltrix-cdplayer")
                              : QDir::tempPath() + QStringLiteral("/zeltrix-cdplayer-") +
                                    QString::number(::geteuid());
    int failure = ensurePrivateFolder(folder);
    // In the shared temporary folder another user may have taken the name first; that must not
    // leave us without a guard.
    if (failure != 0 && !private_) {
        qCWarning(lcDesktop).noquote()
            << folder << "is not a private folder of ours; using one of our own beside it";
        folder = fallbackFolder(folder, &failure);
    }
    if (error)
        *error = failure;
    return failure == 0 ? QDir::cleanPath(folder) : QString();
}

std::optional<QStringList> namesOldestFirst(const QString& folder, int* error)
{
    const auto fail = [error] {
        if (error)
            *error = errno;
        return std::nullopt;
    };
    const int fd = openFolder(folder);
    if (fd < 0)
        return fail();
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return fail();
    }
    struct Entry
    {
        timespec changed;
        QString name;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* found = ::readdir(dir.get())) {
        const QByteArray name(found->d_name);
        struct stat st = {};
        if (name == "." || name == ".." ||
            ::fstatat(fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = 0; // gone meanwhile
            continue;
        }
        entries.push_back({st.st_mtim, QFile::decodeName(name)});
    }
    if (errno != 0)
        return fail();
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.changed.tv_sec != b.changed.tv_sec ? a.changed.tv_sec < b.changed.tv_sec
                                                    : a.changed.tv_nsec < b.changed.tv_nsec;
    });
    QStringList names;
    for (const Entry& entry : entries)
        names << entry.name;
    if (error)
        *error = 0;
    return names;
}
