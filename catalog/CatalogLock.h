// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/FileDescriptor.h"

#include <QString>
#include <chrono>

// The lock that lets one writer at a time re-read and replace the catalog: an open file
// description lock on "<catalog>.lock". The kernel lets it go when its holder ends, however it
// ends, so a writer killed at any moment never holds up the next one, and the file itself (empty,
// left in place) means nothing. Released when the object goes.
class CatalogLock
{
public:
    enum class Status
    {
        Locked,
        InUse,  // another writer held it for the whole wait
        Failed, // the lock file cannot be opened as one; see error()
    };

    CatalogLock() = default;
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;

    // Takes the lock of `lockPath`, creating the file when it is missing, and waits at most
    // `wait` for a writer that holds it. Nothing of the wait outlives the call: no thread, no
    // descriptor but the lock's own.
    Status lock(const QString& lockPath, std::chrono::milliseconds wait);
    bool isLocked() const { return m_fd.isValid(); }
    // The errno of a failure; 0 when the lock file is no regular file.
    int error() const { return m_error; }

private:
    FileDescriptor m_fd;
    int m_error = 0;
};
