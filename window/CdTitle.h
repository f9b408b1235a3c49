// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The title the desktop shows for the main window, in its title bar and its task bar alike:
// the application title's track and time first, so that both can be read in the narrow title
// bar of this narrow window, then the track's name. The caption (the track's name, or the
// program's name without a disc) follows only when it is not that name already, so nothing is
// shown twice. Before the application title has been set, the caption alone.
//   ("Açılış", "CD Player:02 01.23 Açılış") -> "02 01.23 Açılış"
//   ("Zeltrix CD Player", "CD Player:02 01.23 ") -> "02 01.23 — Zeltrix CD Player"
QString DesktopWindowTitle(const QString& caption, const QString& applicationTitle);
