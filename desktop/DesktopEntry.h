// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writing and reading desktop entries (the freedesktop.org Desktop Entry format) by hand,
// because a value goes through two layers of escaping and both must be right for a path to stay
// whole.
namespace DesktopEntry {

// One argument of an Exec line: quoted, with `"`, backtick, `$` and `\` escaped inside the
// quotes and `%` doubled so it is never taken for a field code. The result still needs
// escapeValue() before it goes into the file.
QString quoteExecArgument(const QString& argument);

// A string value escaped for the file: backslashes doubled and line breaks and tabs written as
// \n, \r and \t so the value stays on its line; a leading blank kept as \s.
QString escapeValue(const QString& value);

// The Exec value (unescaped) that starts `exePath` with the URIs the desktop hands over (%U).
// GLib looks the program up before it turns %% back into %, so a path with % in it is started
// through sh, which GLib finds, and gets the path as an argument.
QString execLine(const QString& exePath);

// The complete entry that offers `exePath` as the player of audio CDs; apart from the program's
// path in Exec and TryExec it is the entry that installation puts in place.
QByteArray audioCdPlayerEntry(const QString& exePath);

// The value of `key` in the [Desktop Entry] group, its escapes undone; a null string when the
// group does not hold the key.
QString value(const QByteArray& entry, const QByteArray& key);

// The program an Exec value (escapes undone) starts: its first argument, unquoted.
QString execProgram(const QString& exec);

} // namespace DesktopEntry
