// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A name is one line of plain text. Control characters (C0 with the line breaks among them, DEL,
// C1) and the Unicode line and paragraph separators become blanks, so a name from a disc or a
// web service can neither break a catalog line nor put escape sequences into the window title.
QString plainName(QString text);
