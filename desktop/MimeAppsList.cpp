// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/MimeAppsList.h"

#include <QList>
#include <functional>

namespace MimeAppsList {

namespace {

struct Line
{
    QByteArray text;
    QByteArray end; // "\n", "\r\n" or empty for a last line without one
};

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

QByteArray valueOf(const QByteArray& trimmedLine)
{
    return trimmedLine.mid(trimmedLine.indexOf('=') + 1).trimmed();
}

QByteArrayList splitValue(const QByteArray& value)
{
    QByteArrayList ids;
    for (const QByteArray& item : value.split(';')) {
        const QByteArray id = item.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QByteArray headerOf(const QByteArray& section)
{
    return '[' + section + ']';
}

// Calls `visit` with the index and trimmed text of every `mimeType=` line of every copy of
// `section`, and returns the last non-blank line of the section's first copy (its header when it
// holds nothing), or -1 without the section.
qsizetype forEachEntry(const QList<Line>& lines, const QByteArray& section,
                       const QByteArray& mimeType,
                       const std::function<void(qsizetype, const QByteArray&)>& visit)
{
    const QByteArray header = headerOf(section);
    bool inSection = false;
    int sectionsSeen = 0;
    qsizetype firstSectionEnd = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].text.trimmed();
        if (trimmed.startsWith('[')) {
            inSection = trimmed == header;
            if (inSection && ++sectionsSeen == 1)
                firstSectionEnd = i;
            continue;
        }
        if (!inSection)
            continue;
        if (sectionsSeen == 1 && !trimmed.isEmpty())
            firstSectionEnd = i;
        if (!trimmed.startsWith('#') && keyOf(trimmed) == mimeType)
            visit(i, trimmed);
    }
    return firstSectionEnd;
}

// Gives every `mimeType=` line of `section` the value `edit` makes of its old one; a line whose
// value comes back unchanged keeps its spelling. Without such a line, one with the value `edit`
// makes of nothing is added.
QByteArray editEntry(const QByteArray& content, const QByteArray& section,
                     const QByteArray& mimeType,
                     const std::function<QByteArray(const QByteArray&)>& edit)
{
    QList<Line> lines = splitLines(content);
    QByteArray lineEnd = "\n";
    for (const Line& line : lines) {
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }
    }

    bool found = false;
    const qsizetype firstSectionEnd =
        forEachEntry(lines, section, mimeType, [&](qsizetype i, const QByteArray& trimmed) {
            found = true;
            const QByteArray value = valueOf(trimmed);
            const QByteArray edited = edit(value);
            if (edited != value)
                lines[i].text = mimeType + '=' + edited;
        });

    if (!found) {
        const QByteArray entry = mimeType + '=' + edit(QByteArray());
        if (firstSectionEnd >= 0) {
            if (lines[firstSectionEnd].end.isEmpty())
                lines[firstSectionEnd].end = lineEnd;
            lines.insert(firstSectionEnd + 1, {entry, lineEnd});
        } else {
            if (!lines.isEmpty()) {
                if (lines.last().end.isEmpty())
                    lines.last().end = lineEnd;
                if (!lines.last().text.trimmed().isEmpty())
                    lines.append({QByteArray(), lineEnd});
            }
            lines.append({headerOf(section), lineEnd});
            lines.append({entry, lineEnd});
        }
    }

    QByteArray result;
    result.reserve(content.size() + mimeType.size() + section.size() + 64);
    for (const Line& line : lines)
        result += line.text + line.end;
    return result;
}

} // namespace

QByteArrayList applications(const QByteArray& content, const QByteArray& section,
                            const QByteArray& mimeType)
{
    QByteArrayList ids;
    forEachEntry(splitLines(content), section, mimeType, [&](qsizetype, const QByteArray& trimmed) {
        ids += splitValue(valueOf(trimmed));
    });
    return ids;
}

QByteArray setDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                 const QByteArray& desktopId)
{
    return editEntry(content, kDefaultApplications, mimeType,
                     [&](const QByteArray&) { return desktopId + ';'; });
}

QByteArray addAssociation(const QByteArray& content, const QByteArray& mimeType,
                          const QByteArray& desktopId)
{
    return editEntry(content, kAddedAssociations, mimeType, [&](const QByteArray& value) {
        if (splitValue(value).contains(desktopId))
            return value;
        QByteArray listed = value;
        if (!listed.isEmpty() && !listed.endsWith(';'))
            listed += ';';
        return listed + desktopId + ';';
    });
}

QByteArray removeApplication(const QByteArray& content, const QByteArray& section,
                             const QByteArray& mimeType, const QByteArray& desktopId)
{
    QList<Line> lines = splitLines(content);
    QList<qsizetype> emptied;
    forEachEntry(lines, section, mimeType, [&](qsizetype i, const QByteArray& trimmed) {
        QByteArrayList ids = splitValue(valueOf(trimmed));
        if (ids.removeAll(desktopId) == 0)
            return;
        if (ids.isEmpty())
            emptied.append(i);
        else
            lines[i].text = mimeType + '=' + ids.join(';') + ';';
    });
    for (auto it = emptied.crbegin(); it != emptied.crend(); ++it)
        lines.removeAt(*it);
    QByteArray result;
    result.reserve(content.size());
    for (const Line& line : lines)
        result += line.text + line.end;
    return result;
}

} // namespace MimeAppsList
