// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <vector>

// Names found for a disc; trackTitles[0] is track 1.
struct DiscNames
{
    QString title;
    QString artist;
    QStringList trackTitles;
    // Found by the table of contents alone, not by the disc's ID: a release that merely has as
    // many tracks, which may be another disc altogether.
    bool guessed = false;

    friend bool operator==(const DiscNames&, const DiscNames&) = default;
};
Q_DECLARE_METATYPE(DiscNames)
