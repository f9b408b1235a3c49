// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/TimeFormat.h"

#include "record/DiscRecord.h"

QString TwoCharField(std::int32_t value)
{
    return ZeroPad(2, QString::number(value)).left(2);
}

TimeFields MakeTimeFields(std::int32_t seconds, std::int32_t track)
{
    // C++ division truncates toward zero and the remainder keeps the dividend's sign.
    return {TwoCharField(track), TwoCharField(seconds / 60), TwoCharField(seconds % 60)};
}

QString TitleNamePart(const QString& listText)
{
    const qsizetype closing = listText.indexOf(QLatin1Char(')')); // -1 when there is none
    // The name starts after ") "; without a ")" this skips the first character.
    return listText.mid(closing + 2, 100);
}

QString ApplicationTitleText(const TimeFields& fields, const QString& listText)
{
    return QStringLiteral("CD Player:") + fields.track + QLatin1Char(' ') + fields.minutes +
           QLatin1Char('.') + fields.seconds + QLatin1Char(' ') + TitleNamePart(listText);
}

QString TrackCountText(std::int32_t trackCount, const TimeFields& fields)
{
    return QStringLiteral("Parça :") + QString::number(trackCount) + QStringLiteral(" : ") +
           fields.track;
}

QString MinSecText(const TimeFields& fields)
{
    return fields.minutes + QLatin1Char(':') + fields.seconds;
}

QString NextMarquee(const QString& marquee)
{
    const QString full = QStringLiteral(">>>>>>");
    return (marquee == full ? QString() : marquee) + QLatin1Char('>');
}

QString ClockFormat(const QString& longTimeFormat)
{
    // A format is letters that stand for fields, and literal text: quoted, or any other
    // character. Only an unquoted run of "t" names the zone.
    static const QString separators = QStringLiteral(" ,\u00A0\u202F");
    const auto dropSeparators = [](QString& text) {
        while (!text.isEmpty() && separators.contains(text.back()))
            text.chop(1);
    };
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < longTimeFormat.size(); ++i) {
        const QChar c = longTimeFormat.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted; // '' inside quotes toggles twice: a quote mark, still quoted
        if (quoted || c != QLatin1Char('t')) {
            result += c;
            continue;
        }
        while (i + 1 < longTimeFormat.size() && longTimeFormat.at(i + 1) == QLatin1Char('t'))
            ++i;
        const QChar opening = result.isEmpty() ? QChar() : result.back();
        const QChar closing = i + 1 < longTimeFormat.size() ? longTimeFormat.at(i + 1) : QChar();
        if ((opening == QLatin1Char('(') && closing == QLatin1Char(')')) ||
            (opening == QLatin1Char('[') && closing == QLatin1Char(']'))) {
            result.chop(1);
            ++i;
        }
        dropSeparators(result);
        if (result.isEmpty()) { // the zone came first: the separator after it goes too
            while (i + 1 < longTimeFormat.size() && separators.contains(longTimeFormat.at(i + 1)))
                ++i;
        }
    }
    dropSeparators(result);
    return result;
}

QString ClockText(const QTime& time, const QLocale& locale)
{
    return locale.toString(time, ClockFormat(locale.timeFormat(QLocale::LongFormat)));
}
