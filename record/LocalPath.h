// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

class QProcess;
class QUrl;

// File names on Linux are bytes. Those written on Windows and copied over keep their code page
// bytes (a folder "Müzik" named with the single byte 0xFC), which are no UTF-8, and Qt's own
// decoding turns each such byte into U+FFFD: the name is lost and the file cannot be found again.
// A path the program passes on is therefore held in a QString that keeps every byte: UTF-8 is
// read as UTF-8, and each byte that is not is kept as the lone surrogate U+DC80..U+DCFF (the
// "surrogate escape" Python uses for file names). A valid UTF-8 path reads exactly as Qt reads
// it, so Qt's file classes still work on it; a path with kept bytes must reach the system through
// toNative() (or the helpers here), and the user through readable().
namespace LocalPath {

QString fromNative(QByteArrayView bytes);
QByteArray toNative(QStringView path);

// Whether the path holds bytes that are no UTF-8, which Qt's file classes cannot name.
bool keepsBytes(QStringView path);

// The path a file: URL names, percent-escaped bytes kept; empty for any other URL.
QString fromFileUrl(const QUrl& url);

// Text to show: every kept byte read as code page 1254 (where such names come from), controls
// as U+FFFD, so a box or a title never holds a lone surrogate.
QString readable(const QString& text);

// `path` made absolute against the working folder, "." and ".." taken out as QDir::cleanPath
// does; empty when `path` is.
QString absolute(const QString& path);

// What stat() finds at the path.
bool exists(const QString& path);
bool isFile(const QString& path);

// The names in a folder, "." and ".." left out; empty when it cannot be read.
QStringList entries(const QString& folder);
// The folder and every missing one above it made, as QDir::mkpath does; true when it is there.
bool makePath(const QString& folder);
// Where the symbolic link at `path` points, made absolute; empty when `path` is no link.
QString symLinkTarget(const QString& path);

// The user's configuration folder as QStandardPaths finds it ($XDG_CONFIG_HOME, else
// ~/.config), the bytes of the variable it came from kept.
QString configFolder();

// The program's own file as the kernel knows it (/proc/self/exe), its folder; empty when unknown.
QString programFile();
QString programFolder();

// process.start(program, arguments), with the program's path and the arguments given to the
// system as the bytes they hold: QProcess would pass them through Qt's lossy encoding.
void start(QProcess& process, const QString& program, const QStringList& arguments);

} // namespace LocalPath
