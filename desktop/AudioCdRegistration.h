// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The desktop entry that names this program as the audio-CD player.
inline constexpr char kAudioCdDesktopId[] = "zeltrix-cdplayer.desktop";
inline constexpr char kAudioCdMimeType[] = "x-content/audio-cdda";
// Every type the entry offers the program for: audio CDs and disc images' cue sheets.
inline constexpr const char* kOurMimeTypes[] = {kAudioCdMimeType, "application/x-cue"};

// Offers `exePath` (absolute) as a player of audio CDs, the way the desktop's own players do,
// in the XDG folders of the environment:
// - it becomes the default (in $XDG_CONFIG_HOME/mimeapps.list, [Default Applications], and
//   joins [Added Associations]) only when no other installed application is offered for audio
//   CDs at any level: the user's, the administrator's or the system's mimeapps.list files, the
//   system's mimeinfo.cache and defaults.list, entries declaring the type. Otherwise the list
//   stays as it is, and the desktop entry alone offers the program. A default of ours that the
//   user's list names stays; nothing is added when the user took it off the list ([Removed
//   Associations]);
// - lines of the user's list naming this program's entry while no such entry is installed
//   (left behind when the package was removed) are taken out before that choice is made;
// - the installed desktop entry (one in $XDG_DATA_DIRS whose TryExec or Exec starts `exePath`)
//   is used as it is, and a per-user copy that an earlier exit wrote for the same program is
//   removed, so package updates of the entry reach the user; without an installed entry (a
//   build folder) a per-user copy in $XDG_DATA_HOME/applications starts `exePath`.
// Files are replaced atomically and only when their content changes. False, with every file as
// it was, when one cannot be written; the caller shows nothing either way.
bool registerAsAudioCdPlayer(const QString& exePath);
