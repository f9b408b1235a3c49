// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopEntry.h"

#include "record/LocalPath.h"

#include <QByteArrayList>
#include <algorithm>

namespace DesktopEntry {

QString quoteExecArgument(const QString& argument)
{
    // A plain path goes unquoted: launchers that look the program up before unquoting (xdg-mime's
    // generic lookup among them) then still find it.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%");
    const bool plain =
        !argument.isEmpty() && std::none_of(argument.begin(), argument.end(),
                                            [](QChar c) { return reserved.contains(c); });
    if (plain)
        return argument;

    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += u'"';
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString escapeValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            escaped += QLatin1String("\\\\");
        else if (c == u'\n')
            escaped += QLatin1String("\\n");
        else if (c == u'\r')
            escaped += QLatin1String("\\r");
        else if (c == u'\t')
            escaped += QLatin1String("\\t");
        else if (c == u' ' && i == 0) // readers drop blanks after '='
            escaped += QLatin1String("\\s");
        else
            escaped += c;
    }
    return escaped;
}

namespace {

// A path for printf's %b, in ASCII: every other byte and the backslash as \0NNN.
QString printfEscaped(const QString& path)
{
    QString escaped;
    for (const char byte : LocalPath::toNative(path)) {
        if (byte == '\\' || uchar(byte) >= 0x80)
            escaped += QStringLiteral("\\0%1").arg(uchar(byte), 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(byte);
    }
    return escaped;
}

} // namespace

QString execLine(const QString& exePath)
{
    // A desktop entry is UTF-8, so a folder named in a code page cannot be written into it as it
    // is: sh gets the path in octal escapes and turns them back into the folder's bytes.
    if (LocalPath::keepsBytes(exePath))
        return QStringLiteral("sh -c ") +
               quoteExecArgument(QStringLiteral(R"sh(exec "$(printf %b "$0")" "$@")sh")) + u' ' +
               quoteExecArgument(printfEscaped(exePath)) + QStringLiteral(" %U");
    const QString program = quoteExecArgument(exePath);
    if (!exePath.contains(u'%'))
        return program + QStringLiteral(" %U");
    return QStringLiteral(R"(sh -c "exec \"\$0\" \"\$@\"" )") + program + QStringLiteral(" %U");
}

QByteArray audioCdPlayerEntry(const QString& exePath)
{
    // The same lines as dist/zeltrix-cdplayer.desktop, which a test holds them to.
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zeltrix CD Player\n"
                             "GenericName=CD Player\n"
                             "GenericName[tr]=CD Çalar\n"
                             "Comment=Play audio CDs and CD images\n"
                             "Comment[tr]=Ses CD'lerini ve CD kalıplarını çalar\n"
                             "Exec=") +
           escapeValue(execLine(exePath)).toUtf8() +
           // Left out where it could not name the program.
           (LocalPath::keepsBytes(exePath)
                ? QByteArray()
                : QByteArrayLiteral("\nTryExec=") + escapeValue(exePath).toUtf8()) +
           QByteArrayLiteral("\n"
                             "Icon=zeltrix-cdplayer\n"
                             "Terminal=false\n"
                             "Categories=AudioVideo;Audio;Player;\n"
                             "MimeType=x-content/audio-cdda;application/x-cue;\n"
                             "Keywords=CD;audio;music;player;cdda;\n"
                             "Keywords[tr]=CD;ses;müzik;çalar;\n"
                             "StartupNotify=true\n");
}

QString value(const QByteArray& entry, const QByteArray& key)
{
    bool inGroup = false;
    for (const QByteArray& rawLine : entry.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || line.startsWith('#') || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        const QString raw = QString::fromUtf8(line.mid(equals + 1).trimmed());
        QString unescaped;
        unescaped.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            const QChar next = i + 1 < raw.size() ? raw.at(i + 1) : QChar();
            const QChar meant = next == u's'    ? QChar(u' ')
                                : next == u'n'  ? QChar(u'\n')
                                : next == u't'  ? QChar(u'\t')
                                : next == u'r'  ? QChar(u'\r')
                                : next == u'\\' ? QChar(u'\\')
                                                : QChar();
            if (c == u'\\' && !meant.isNull()) {
                unescaped += meant;
                ++i;
            } else {
                unescaped += c;
            }
        }
        return unescaped;
    }
    return QString();
}

QString execProgram(const QString& exec)
{
    QString program;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i) == u' ')
        ++i;
    const bool quoted = i < exec.size() && exec.at(i) == u'"';
    if (quoted)
        ++i;
    for (; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted ? c == u'"' : c == u' ')
            break;
        if (quoted && c == u'\\' && i + 1 < exec.size())
            program += exec.at(++i);
        else if (c == u'%' && i + 1 < exec.size() && exec.at(i + 1) == u'%')
            program += exec.at(++i);
        else
            program += c;
    }
    return program;
}

} // namespace DesktopEntry
