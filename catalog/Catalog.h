// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/DiscRecord.h"
#include "record/UserError.h"

#include <QString>

// Raised when the catalog cannot be written: "Unable to write to <full path>: <the reason>".
class EIniFileException : public UserError
{
public:
    using UserError::UserError;
};

// The catalog file: $ZELTRIX_CATALOG when set, else zeltrix.ini in the user's configuration
// folder ($XDG_CONFIG_HOME, normally ~/.config).
QString CatalogPath();

// Fills Title, Artist and the names of tracks 1..TrackCount from section `id`; anything the
// catalog lacks (file, section, key) reads as empty, and so does a catalog that is no regular
// file of a catalog's size. A UTF-16 catalog reads in code page 1254. Never fails. True when the
// catalog knows the disc: its section holds at least one of the disc's keys, even an empty one.
bool ReadCatalog(const QString& id, TDiscRecord& disc);

// Stores Title, Artist and every track name 1..TrackCount in section `id`, each in a form that
// reads back the same (control characters become blanks). The file is re-read under a lock
// (CatalogLock) and replaced atomically (CatalogSave), so a failed or killed write leaves it as
// it was and copies writing at once lose none of their names; a UTF-16 catalog stays UTF-16.
// Throws EIniFileException when it cannot be written, or when another writer holds the lock for
// more than a second.
void WriteCatalog(const QString& id, const TDiscRecord& disc);
