// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/CueSheetInput.h"

#include <QFile>
#include <QList>
#include <unistd.h>

namespace {

constexpr int kMaxTrack = 99;
constexpr int kMaxIndex = 99;
constexpr int kMaxMinutes = 99;
constexpr int kSecondsPerMinute = 60;
constexpr int kFramesPerSecond = 75;

// The line's words; a quoted text is one word, so a title that says "TRACK 00" is no keyword.
QList<QByteArray> wordsOf(const QByteArray& line)
{
    QList<QByteArray> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        const qsizetype start = i;
        if (line[i] == '"') {
            const qsizetype close = line.indexOf('"', i + 1);
            i = close < 0 ? line.size() : close + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                ++i;
        }
        words.append(line.mid(start, i - start));
    }
    return words;
}

bool isDigits(const QByteArray& word)
{
    if (word.isEmpty())
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isNumberUpTo(const QByteArray& word, int low, int high)
{
    // digits only: "-1" and "+1" are no numbers here, and a long run of digits cannot overflow
    if (!isDigits(word) || word.size() > 9)
        return false;
    const int value = word.toInt();
    return value >= low && value <= high;
}

// mm:ss:ff within a CD, or a plain count of frames as long as that.
bool isCdTime(const QByteArray& word)
{
    constexpr int kLongestTime =
        (kMaxMinutes * kSecondsPerMinute + kSecondsPerMinute - 1) * kFramesPerSecond +
        kFramesPerSecond - 1;
    if (isDigits(word))
        return isNumberUpTo(word, 0, kLongestTime);
    const QList<QByteArray> parts = word.split(':');
    return parts.size() == 3 && isNumberUpTo(parts[0], 0, kMaxMinutes) &&
           isNumberUpTo(parts[1], 0, kSecondsPerMinute - 1) &&
           isNumberUpTo(parts[2], 0, kFramesPerSecond - 1);
}

QString shown(const QByteArray& word)
{
    return QString::fromLatin1(word);
}

QString timeProblem(const QByteArray& word)
{
    return QStringLiteral("%1 is not a time on a CD (minutes:seconds:frames, seconds below 60, "
                          "frames below 75)")
        .arg(shown(word));
}

QString lineProblem(const QList<QByteArray>& words)
{
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const QByteArray& keyword = words[i];
        const QByteArray& next = words[i + 1];
        if (keyword == "TRACK" && !isNumberUpTo(next, 1, kMaxTrack))
            return QStringLiteral("TRACK %1 is not a track number from 01 to 99").arg(shown(next));
        if (keyword == "INDEX") {
            if (!isNumberUpTo(next, 0, kMaxIndex))
                return QStringLiteral("INDEX %1 is not an index number from 00 to 99")
                    .arg(shown(next));
            if (i + 2 < words.size() && !isCdTime(words[i + 2]))
                return timeProblem(words[i + 2]);
        }
        if ((keyword == "PREGAP" || keyword == "POSTGAP") && !isCdTime(next))
            return timeProblem(next);
    }
    return {};
}

} // namespace

QString findImpossibleCueLine(const QByteArray& sheet)
{
    int number = 0;
    for (const QByteArray& line : sheet.split('\n')) {
        ++number;
        const QList<QByteArray> words = wordsOf(line);
        if (words.isEmpty() || words.first() == "REM")
            continue;
        const QString problem = lineProblem(words);
        if (!problem.isEmpty())
            return QStringLiteral("line %1: %2").arg(number).arg(problem);
    }
    return {};
}

QByteArray findFileByRawName(const QString& sheetFolder, const QByteArray& rawName)
{
    QByteArray name = rawName;
    name.replace('\\', '/');
    const QByteArray baseName = name.mid(name.lastIndexOf('/') + 1);
    if (baseName.isEmpty())
        return {};
    const QByteArray folder = QFile::encodeName(sheetFolder) + '/';
    for (const QByteArray& path :
         {name.startsWith('/') ? name : folder + name, folder + baseName}) {
        if (::access(path.constData(), F_OK) == 0)
            return path;
    }
    return {};
}
