// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/FileDescriptor.h"
#include "record/LocalPath.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Folders and files named as a disk shared with Windows names them: "Müzik" in code page 1254,
// the single byte 0xFC for ü, which is no UTF-8. Qt's file classes cannot reach them; these
// helpers work on the bytes. Paths are LocalPath's strings, every byte kept.
namespace CodePageFolder {

inline const QByteArray kMusic = "M\xfczik";

// `name` made inside `parent` (a plain path); its path, or an empty string when it cannot be.
inline QString make(const QString& parent, const QByteArray& name = kMusic)
{
    const QByteArray path = LocalPath::toNative(parent) + '/' + name;
    return ::mkdir(path.constData(), 0700) == 0 ? LocalPath::fromNative(path) : QString();
}

inline bool write(const QString& path, const QByteArray& content, mode_t mode = 0600)
{
    const FileDescriptor fd(::open(LocalPath::toNative(path).constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    return fd.isValid() && ::write(fd.get(), content.constData(), size_t(content.size())) ==
                               ssize_t(content.size());
}

inline bool copy(const QString& from, const QString& to)
{
    QFile source(from);
    return source.open(QIODevice::ReadOnly) && write(to, source.readAll(), 0700);
}

inline QByteArray read(const QString& path)
{
    const FileDescriptor fd(::open(LocalPath::toNative(path).constData(), O_RDONLY | O_CLOEXEC));
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while (fd.isValid() && (got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    return content;
}

// The URL a file manager gives for the file: its bytes percent-escaped as they are.
inline QUrl fileUrl(const QString& path)
{
    return QUrl::fromEncoded("file://" + LocalPath::toNative(path).toPercentEncoding("/"));
}

// A shell command line that runs `arguments` (the program first) with their bytes as they are,
// for QProcess, which would encode them the lossy way: sh turns printf's octal escapes back.
inline QStringList shellArguments(const QStringList& arguments)
{
    QStringList shell{
        QStringLiteral("-c"),
        QStringLiteral(R"sh(for a do d=$(printf '%bx' "$a"); set -- "$@" "${d%x}"; )sh"
                       R"sh(shift; done; exec "$@")sh"),
        QStringLiteral("sh")};
    for (const QString& argument : arguments) {
        QString escaped;
        for (const char byte : LocalPath::toNative(argument)) {
            if (byte == '\\' || uchar(byte) >= 0x80)
                escaped += QStringLiteral("\\0%1").arg(uchar(byte), 3, 8, QLatin1Char('0'));
            else
                escaped += QLatin1Char(byte);
        }
        shell << escaped;
    }
    return shell;
}

} // namespace CodePageFolder
