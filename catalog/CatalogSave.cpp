// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogSave.h"

#include "catalog/CatalogLog.h"
#include "record/FileDescriptor.h"
#include "record/LocalPath.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kInfix = QStringLiteral(".zeltrix-save-");
constexpr int kRandomLength = 6;

bool isRandomPart(QStringView text)
{
    if (text.size() != kRandomLength)
        return false;
    for (QChar c : text)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

QString temporaryName(const QString& path)
{
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = path + kInfix;
    for (int i = 0; i < kRandomLength; ++i)
        name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
    return name;
}

int writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

} // namespace

namespace CatalogSave {

int replace(const QString& path, const QByteArray& content)
{
    const QByteArray target = LocalPath::toNative(path);
    struct stat existing = {};
    const bool exists = ::stat(target.constData(), &existing) == 0;

    // Until it has the catalog's permissions, the new file is ours alone; a new catalog gets the
    // usual ones (the umask applies).
    QByteArray temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.isValid(); ++attempt) {
        temporary = LocalPath::toNative(temporaryName(path));
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        exists ? 0600 : 0666));
        if (!fd.isValid() && errno != EEXIST)
            return errno;
    }
    if (!fd.isValid())
        return EEXIST;

    int error = writeAll(fd.get(), content);
    if (error == 0 && ::fdatasync(fd.get()) != 0)
        error = errno;
    if (error == 0 && exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        error = errno;
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

int removeLeftovers(const QString& path)
{
    const QString folder = LocalPath::absolute(path).section(u'/', 0, -2);
    const QString prefix = QFileInfo(path).fileName() + kInfix;
    int removed = 0;
    for (const QString& name : LocalPath::entries(folder)) {
        if (!name.startsWith(prefix) || !isRandomPart(QStringView(name).mid(prefix.size())))
            continue;
        const QByteArray leftover = LocalPath::toNative(folder + u'/' + name);
        struct stat status = {};
        if (::lstat(leftover.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        if (::unlink(leftover.constData()) == 0)
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcCatalog).noquote()
            << QStringLiteral("Removed %1 temporary files of saves of %2 that were cut short")
                   .arg(removed)
                   .arg(path);
    return removed;
}

QString reasonFor(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("its folder is read-only");
    case EISDIR:
        return QStringLiteral("it is a folder, not a file");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace CatalogSave
