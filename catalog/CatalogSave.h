// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Replacing the catalog whole, so that a reader sees the old file or the new one and a failed or
// killed save leaves the old one in place. The new content goes to a temporary file beside it,
// named "<catalog name>.zeltrix-save-XXXXXX", a name that only this program gives, and is then
// renamed over it. The file keeps its permissions.
namespace CatalogSave {

// 0, or the errno of the step that failed; the temporary file is gone either way.
int replace(const QString& path, const QByteArray& content);

// Removes the temporary files that saves of `path` left when they were killed, and returns how
// many went. Only while the catalog's lock is held: no save of ours can be under way then. Files
// of other programs, and those of other users, are never touched.
int removeLeftovers(const QString& path);

// Why a step failed with `error` (an errno), in the words of the error box.
QString reasonFor(int error);

} // namespace CatalogSave
