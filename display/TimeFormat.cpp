#include "TimeFormat.h"

#include "DiscRecord.h"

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

std::int32_t ShownTimeValue(TTimeDisplay mode)
{
    switch (mode) {
    case tdTrackRemaining:
        return TrackRemaining;
    case tdDiscElapsed:
        return DiscPosition;
    case tdDiscRemaining:
        return DiscRemaining;
    default:
        return TrackElapsed;
    }
}
