// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The folder where running copies of the player leave their sockets: zeltrix-cdplayer in
// $XDG_RUNTIME_DIR, or zeltrix-cdplayer-<uid> in the temporary folder when that is unset.
// Created with owner-only rights when missing; an existing one must be a real folder owned by
// us (not a link another user planted) and is narrowed to owner-only rights. In the shared
// temporary folder, where another user may have taken that name first, every copy then uses
// the oldest folder zeltrix-cdplayer-<uid>.<time>-<random> beside it that is ours, with
// owner-only rights, and makes one when there is none. Empty when no such folder can be had;
// `error`, when given, then holds the errno value that tells why.
QString instanceSocketFolder(int* error = nullptr);

// The names in that folder, the oldest entry first, read through the folder itself (never a
// link). Nothing when it cannot be read; `error`, when given, then tells why. QDir cannot be
// used here: it shows a folder it failed to open (no descriptor left) as an empty one, and an
// empty folder means that no other copy runs.
std::optional<QStringList> namesOldestFirst(const QString& folder, int* error = nullptr);
