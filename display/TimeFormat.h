// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/PlayerModel.h"

#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdint>

// The texts of the time panel, built without widgets so the rules can be checked on their own.

// The three two-character fields of the panel: a number's decimal text, "0"-filled to two
// characters and cut to two, so "-10" shows as "-1".
struct TimeFields
{
    QString track;
    QString minutes;
    QString seconds;
};

QString TwoCharField(std::int32_t value);
// seconds is split toward zero: -61 gives minutes "-1" and seconds "-1".
TimeFields MakeTimeFields(std::int32_t seconds, std::int32_t track);

// The part of a track-list line after the ")" that closes its time: the track's name.
QString TitleNamePart(const QString& listText);
// "CD Player:03 01.05 Intro"
QString ApplicationTitleText(const TimeFields& fields, const QString& listText);
// "Parça :12 : 03": the disc's track count, then the track field.
QString TrackCountText(std::int32_t trackCount, const TimeFields& fields);
// "01:05"
QString MinSecText(const TimeFields& fields);
// ">" ... ">>>>>>", then ">" again.
QString NextMarquee(const QString& marquee);
// The wall clock's format: a locale's long time format without its time zone ("t" and the
// brackets and separator that come with it), which the clock has no room for.
QString ClockFormat(const QString& longTimeFormat);
// The time of day in the locale's long time format, without the time zone.
QString ClockText(const QTime& time, const QLocale& locale = QLocale());
