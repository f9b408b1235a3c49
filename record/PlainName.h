// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// A name is one line of plain text. Control characters (C0 with the line breaks among them, DEL,
// C1) and the Unicode line and paragraph separators become blanks, so a name from a disc, a web
// service or the user's paste can neither break a catalog line nor put escape sequences into
// the window title.
bool isNameControl(QChar c);
QString plainName(QString text);
