// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

// A file opened for reading from a path someone else may control (a cue sheet, a disc image,
// the catalog). It is opened without waiting and checked on the open descriptor, so a FIFO or a
// device, also one swapped in for a checked file, can neither block the reading nor make it
// endless.
struct RegularFile
{
    enum class Problem
    {
        None,
        Missing,    // nothing at the path
        CannotOpen, // `error` says why
        NotPlain,   // a folder, a FIFO, a device ...
    };

    FileDescriptor fd; // open when problem is None
    struct stat status = {};
    Problem problem = Problem::None;
    int error = 0; // errno of the failed open

    static RegularFile open(const QByteArray& nativePath);

    // What the user is told when the file could not be opened (empty when it was): `thing`
    // names what was missing ("The file", "The cue sheet"), `shownPath` is the readable path.
    QString problemText(const QString& thing, const QString& shownPath) const;
};
