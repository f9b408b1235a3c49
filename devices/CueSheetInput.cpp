// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CueSheetInput.h"

#include "record/AudioCd.h"
#include "record/LocalPath.h"

#include <QList>
#include <QRegularExpression>
#include <unistd.h>

namespace {

constexpr int kMaxIndex = 99;
constexpr int kMaxMinutes = 99;
constexpr int kSecondsPerMinute = 60;

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The line's words as the sheet spells them, quotes and all; a quoted text is one word, so a
// title that says "TRACK 00" is no keyword.
QList<QByteArray> wordsOf(const QByteArray& line)
{
    QList<QByteArray> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const qsizetype start = i;
        if (line[i] == '"') {
            const qsizetype close = line.indexOf('"', i + 1);
            i = close < 0 ? line.size() : close + 1;
        } else {
            while (i < line.size() && !isSeparator(line[i]))
                ++i;
        }
        words.append(line.mid(start, i - start));
    }
    return words;
}

// A word without its quotes; a quote left open runs to the line's end.
QByteArray textOf(const QByteArray& word)
{
    if (!word.startsWith('"'))
        return word;
    const bool closed = word.size() > 1 && word.endsWith('"');
    return word.mid(1, word.size() - (closed ? 2 : 1));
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
    if (isDigits(word))
        return isNumberUpTo(word, 0, AudioCd::MaxDiscFrames - 1);
    const QList<QByteArray> parts = word.split(':');
    return parts.size() == 3 && isNumberUpTo(parts[0], 0, kMaxMinutes) &&
           isNumberUpTo(parts[1], 0, kSecondsPerMinute - 1) &&
           isNumberUpTo(parts[2], 0, AudioCd::FramesPerSecond - 1);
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

// What a line's keywords name that no CD can have; empty when nothing.
QString keywordProblem(const QList<QByteArray>& words)
{
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const QByteArray& keyword = words[i];
        const QByteArray& next = words[i + 1];
        if (keyword == "TRACK" && !isNumberUpTo(next, 1, AudioCd::MaxTracks))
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

// libcue keeps INDEX n in a fixed table, and its quoted texts run on past quotes and lines
// where ours end; so an INDEX its scanner could see anywhere in a line counts, in a remark,
// within quotes or at the end of a longer word. Blanks are every white space but the line
// end, as Latin-1 text counts them.
bool namesIndexAboveLimit(const QByteArray& line)
{
    if (!line.contains("INDEX"))
        return false;
    static const QRegularExpression indexNumber(
        QStringLiteral("INDEX[ \\t\\r\\f\\v\\x{85}\\x{a0}]+([0-9]+)"));
    QRegularExpressionMatchIterator matches = indexNumber.globalMatch(QString::fromLatin1(line));
    while (matches.hasNext()) {
        bool ok = false;
        const int number = matches.next().captured(1).toInt(&ok);
        if (!ok || number > kMaxIndex)
            return true;
    }
    return false;
}

// The lines of a track that a refusal after parsing may have to name.
void noteTrackLine(const QList<QByteArray>& words, int number, CueSheetScan::TrackLines& track)
{
    const QByteArray& keyword = words.first();
    if (keyword == "PREGAP") {
        track.pregap = number;
    } else if (keyword == "POSTGAP") {
        track.postgap = number;
    } else if (keyword == "INDEX" && words.size() >= 2) {
        bool ok = false;
        const int index = textOf(words.at(1)).toInt(&ok);
        if (ok && index == 0)
            track.index0 = number;
        else if (ok && index == 1)
            track.index1 = number;
    }
}

} // namespace

CueSheetScan scanCueSheet(const QByteArray& sheet)
{
    CueSheetScan scan;
    int indexAboveLimitLine = 0;
    int number = 0;
    for (const QByteArray& line : sheet.split('\n')) {
        ++number;
        const QList<QByteArray> words = wordsOf(line);
        if (!words.isEmpty()) {
            if (words.first() == "TRACK") {
                ++scan.trackLines;
                scan.tracks.push_back({number});
            }
            if (words.first() == "FILE" && words.size() >= 3)
                scan.files.push_back({textOf(words.at(1)), textOf(words.last()), number});
            if (!scan.tracks.empty())
                noteTrackLine(words, number, scan.tracks.back());
            if (scan.problem.isEmpty() && words.first() != "REM") {
                if (const QString problem = keywordProblem(words); !problem.isEmpty())
                    scan.problem = QStringLiteral("line %1: %2").arg(number).arg(problem);
            }
        }
        if (indexAboveLimitLine == 0 && namesIndexAboveLimit(line))
            indexAboveLimitLine = number;
    }
    // What a keyword says comes first; an INDEX hidden from our words is told as such.
    if (scan.problem.isEmpty() && indexAboveLimitLine > 0)
        scan.problem =
            QStringLiteral("line %1: an INDEX number is above 99").arg(indexAboveLimitLine);
    return scan;
}

QByteArray findFileByRawName(const QString& sheetFolder, const QByteArray& rawName)
{
    QByteArray name = rawName;
    name.replace('\\', '/');
    const QByteArray baseName = name.mid(name.lastIndexOf('/') + 1);
    if (baseName.isEmpty())
        return {};
    const QByteArray folder = LocalPath::toNative(sheetFolder) + '/';
    for (const QByteArray& path :
         {name.startsWith('/') ? name : folder + name, folder + baseName}) {
        if (::access(path.constData(), F_OK) == 0)
            return path;
    }
    return {};
}
