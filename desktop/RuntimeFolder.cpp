// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RuntimeFolder.h"

#include "record/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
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

} // namespace

QString instanceSocketFolder(int* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                               ? runtime + QStringLiteral("/zeltrix-cdplayer")
                               : QDir::tempPath() + QStringLiteral("/zeltrix-cdplayer-") +
                                     QString::number(::geteuid());
    const int failure = ensurePrivateFolder(folder);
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
