// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RegularFile.h"

#include <cerrno>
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
