// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// Which applications the desktop would find for a type, read from the XDG folders of the
// environment as the desktops read them: the user's, the administrator's (XDG_CONFIG_DIRS) and
// the system's (XDG_DATA_DIRS) mimeapps.list files, the system's caches and defaults, and the
// desktop entries that declare the type.
namespace MimeHandlers {

// Desktop entries and lists are a few KiB; anything far larger is not one.
inline constexpr qint64 kMaxFileSize = 1 << 20;

// The whole of a small file, or nothing when it does not exist or cannot be read.
QByteArray contentOf(const QString& path);

// Whether a desktop entry is marked deleted (Hidden=true).
bool isHidden(const QByteArray& entry);

// The desktop entry that `id` stands for, as the desktop finds it (the first of that id in the
// applications folders); empty when there is none or that one is marked deleted.
QString entryPath(const QString& id);
inline bool entryExists(const QString& id)
{
    return !entryPath(id).isEmpty();
}

// The mimeapps.list files of the configuration folders and of the applications folders, most
// binding first: for each folder those of the running desktops, then the common one.
QStringList listPaths();

// Every installed application offered for `mimeType` at any level, save `except` and those the
// user took off ([Removed Associations] of `userList`): a default or an added association in
// any mimeapps.list, a line of a defaults.list or mimeinfo.cache, an entry declaring the type.
// Each id once, in the order found.
QByteArrayList handlers(const QByteArray& mimeType, const QByteArray& except,
                        const QByteArray& userList);

} // namespace MimeHandlers
