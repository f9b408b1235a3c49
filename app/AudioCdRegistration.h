#pragma once

#include <QString>

// The desktop entry that names this program as the audio-CD player.
inline constexpr char kAudioCdDesktopId[] = "zeltrix-cdplayer.desktop";
inline constexpr char kAudioCdMimeType[] = "x-content/audio-cdda";

// Registers `exePath` (absolute) as the user's player of audio CDs: writes the desktop entry
// into $XDG_DATA_HOME/applications and makes it the default for audio CDs in
// $XDG_CONFIG_HOME/mimeapps.list, both replaced atomically. False, with both files as they
// were, when either cannot be written; the caller shows nothing either way.
bool registerAsAudioCdPlayer(const QString& exePath);
