// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

RegularFile RegularFile::open(const QByteArray& nativePath)
{
    RegularFile file;
    file.fd.reset(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd.isValid()) {
        file.error = errno;
        file.problem = file.error == ENOENT ? Problem::Missing : Problem::CannotOpen;
    } else if (::fstat(file.fd.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
        file.problem = Problem::NotPlain;
        file.fd.reset();
    }
    return file;
}

QString RegularFile::problemText(const QString& thing, const QString& shownPath) const
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        return QStringLiteral("%1 %2 does not exist").arg(thing, shownPath);
    case Problem::CannotOpen:
        return QStringLiteral("Cannot open %1: %2")
            .arg(shownPath, QString::fromLocal8Bit(std::strerror(error)));
    case Problem::NotPlain:
        return QStringLiteral("%1 is not a plain file").arg(shownPath);
    }
    return {};
}
