/*
 * Builds the text of a desktop entry for a given program path. The path goes through two layers of
 * escaping whose order matters: execLine quotes it as an Exec argument, then escapeValue escapes
 * that whole line as a string value. A reader undoes them in reverse, so swapping or skipping one
 * would garble paths with special characters.
 */
#include "DesktopEntry.h"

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
        // These four need a backslash inside double quotes: /opt/a$b becomes "/opt/a\$b" here, and
        // escapeValue later doubles that backslash. A percent sign is doubled instead, because a
        // single one starts a field code such as %U.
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

QString execLine(const QString& exePath)
{
    const QString program = quoteExecArgument(exePath);
    // For a path with a percent sign the program word of the line is plain sh, which gets the path
    // as $0 and replaces itself with it, passing the files on as "$@".
    if (!exePath.contains(u'%'))
        return program + QStringLiteral(" %U");
    return QStringLiteral(R"(sh -c "exec \"\$0\" \"\$@\"" )") + program + QStringLiteral(" %U");
}

QByteArray audioCdPlayerEntry(const QString& exePath)
{
    const QString exec = escapeValue(execLine(exePath));
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Zeltrix CD Player\n"
                             "Exec=") +
           exec.toUtf8() +
           QByteArrayLiteral("\n"
                             "Icon=zeltrix-cdplayer\n"
                             "Categories=AudioVideo;Audio;Player;\n"
                             "MimeType=x-content/audio-cdda;\n"
                             "NoDisplay=false\n"
                             "Terminal=false\n");
}

} // namespace DesktopEntry
