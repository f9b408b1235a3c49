// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <vector>

// A disc's table of contents as the online lookup needs it: sectors counted from MSF 00:00:00,
// so the first track of a pressed disc starts at 150.
struct LookupToc
{
    struct Track
    {
        int startFrame = 0;
        bool audio = true;
    };
    int firstTrack = 1;
    std::vector<Track> tracks; // tracks[0] is track firstTrack
    int leadOutFrame = 0;
};

// Names found for a disc; trackTitles[0] is track 1.
struct DiscNames
{
    QString title;
    QString artist;
    QStringList trackTitles;

    friend bool operator==(const DiscNames&, const DiscNames&) = default;
};
Q_DECLARE_METATYPE(DiscNames)
