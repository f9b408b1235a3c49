// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

// A MusicBrainz identifier as the service writes them: a UUID in lower-case hex. Only such an
// identifier goes into an address or a file name.
inline bool isMusicBrainzId(const QString& id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(id).hasMatch();
}

// Names found for a disc; trackTitles[0] is track 1.
struct DiscNames
{
    QString title;
    QString artist;
    QStringList trackTitles;
    // The MusicBrainz release the names are from (a UUID), empty when unknown.
    QString releaseId{};
    // Found by the table of contents alone, not by the disc's ID: a release that merely has as
    // many tracks, which may be another disc altogether.
    bool guessed = false;

    friend bool operator==(const DiscNames&, const DiscNames&) = default;
};
Q_DECLARE_METATYPE(DiscNames)
