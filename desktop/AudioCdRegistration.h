// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The desktop entry that names this program as the audio-CD player.
inline constexpr char kAudioCdDesktopId[] = "zeltrix-cdplayer.desktop";
inline constexpr char kAudioCdMimeType[] = "x-content/audio-cdda";

// Offers `exePath` (absolute) as a player of audio CDs, the way the desktop's own players do,
// in the XDG folders of the environment:
// - it joins the applications offered for audio CDs ([Added Associations] in
//   $XDG_CONFIG_HOME/mimeapps.list), unless the user took it off that list ([Removed
//   Associations]);
// - it becomes the default only when the user's own mimeapps.list files name no default for
//   audio CDs whose desktop entry still exists; a default the user chose stays, ours included;
// - the installed desktop entry (one in $XDG_DATA_DIRS whose TryExec or Exec starts `exePath`)
//   is used as it is, and a per-user copy that an earlier exit wrote for the same program is
//   removed, so package updates of the entry reach the user; without an installed entry (a
//   build folder) a per-user copy in $XDG_DATA_HOME/applications starts `exePath`.
// Files are replaced atomically and only when their content changes. False, with every file as
// it was, when one cannot be written; the caller shows nothing either way.
bool registerAsAudioCdPlayer(const QString& exePath);
