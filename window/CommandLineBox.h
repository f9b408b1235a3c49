// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// An error met on the command line goes to stderr. When no terminal is there to show it (the
// desktop or a file manager started the program, with a cdda: URI of a track, say), it is shown
// in an error box as well, provided there is a display to show the box on.
bool CommandLineErrorNeedsBox(bool stdinIsTerminal, bool stderrIsTerminal, bool displayNamed);
// The same for this process: its standard input and error, DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM.
bool CommandLineErrorNeedsBox();

// The error box; needs the application object. Captioned with the program's name.
void ShowCommandLineError(const QString& error);
