/*
 * Sets a default application by editing the file as a list of lines. splitLines keeps the text of
 * a line apart from its end, so setDefaultApplication can change one without the other. Joining
 * the pairs again gives back untouched lines exactly as they were.
 */
#include "MimeAppsList.h"

#include <QList>

namespace MimeAppsList {

namespace {

const QByteArray kDefaultSection = "[Default Applications]";

struct Line
{
    QByteArray text;
    QByteArray end; // "\n", "\r\n" or empty for a last line without one
};

// Content "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. A final line end adds no empty line after
// it, and empty content gives no lines.
QList<Line> splitLines(const QByteArray& content)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype stop = content.indexOf('\n', start);
        if (stop < 0) {
            lines.append({content.mid(start), QByteArray()});
            break;
        }
        qsizetype textEnd = stop;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines.append(
            {content.mid(start, textEnd - start), content.mid(textEnd, stop + 1 - textEnd)});
        start = stop + 1;
    }
    return lines;
}

QByteArray keyOf(const QByteArray& trimmedLine)
{
    const qsizetype equals = trimmedLine.indexOf('=');
    return equals < 0 ? QByteArray() : trimmedLine.left(equals).trimmed();
}

} // namespace

QByteArray setDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                 const QByteArray& desktopId)
{
    const QByteArray entry = mimeType + '=' + desktopId + ';';
    QList<Line> lines = splitLines(content);
    // New lines copy the first line end found, so a CRLF file stays CRLF.
    QByteArray lineEnd = "\n";
    for (const Line& line : lines) {
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }
    }

    bool inDefaults = false;
    bool replaced = false;
    int sectionsSeen = 0;
    qsizetype firstSectionEnd = -1; // last non-blank line of the first [Default Applications]
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].text.trimmed();
        if (trimmed.startsWith('[')) {
            inDefaults = trimmed == kDefaultSection;
            // The header counts as the section's last line so far, so the entry for an empty
            // section lands right below it.
            if (inDefaults && ++sectionsSeen == 1)
                firstSectionEnd = i;
            continue;
        }
        if (!inDefaults)
            continue;
        if (sectionsSeen == 1 && !trimmed.isEmpty())
            firstSectionEnd = i;
        if (!trimmed.startsWith('#') && keyOf(trimmed) == mimeType) {
            // The loop goes on after a match, so duplicates further down, even in a repeated
            // section, get the same value.
            lines[i].text = entry;
            replaced = true;
        }
    }

    if (!replaced) {
        if (firstSectionEnd >= 0) {
            // A last line without an end needs one now, or the new entry would be joined onto it.
            if (lines[firstSectionEnd].end.isEmpty())
                lines[firstSectionEnd].end = lineEnd;
            lines.insert(firstSectionEnd + 1, {entry, lineEnd});
        } else {
            if (!lines.isEmpty()) {
                if (lines.last().end.isEmpty())
                    lines.last().end = lineEnd;
                // A blank line sets the new section apart, unless the file already ends in one.
                if (!lines.last().text.trimmed().isEmpty())
                    lines.append({QByteArray(), lineEnd});
            }
            lines.append({kDefaultSection, lineEnd});
            lines.append({entry, lineEnd});
        }
    }

    QByteArray result;
    result.reserve(content.size() + entry.size() + kDefaultSection.size() + 8);
    for (const Line& line : lines)
        result += line.text + line.end;
    return result;
}

} // namespace MimeAppsList
