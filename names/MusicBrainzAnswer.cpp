// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/MusicBrainzAnswer.h"

#include "record/AudioCd.h"
#include "record/PlainName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool carriesDisc(const QJsonObject& medium, const QString& discId)
{
    const QJsonValue discs = medium.value(QLatin1String("discs"));
    if (!discs.isArray())
        return false;
    for (const QJsonValue& disc : discs.toArray()) {
        if (disc.isObject() && disc.toObject().value(QLatin1String("id")).isString() &&
            disc.toObject().value(QLatin1String("id")).toString() == discId)
            return true;
    }
    return false;
}

std::optional<QStringList> trackTitles(const QJsonObject& medium, int trackCount)
{
    const QJsonValue tracks = medium.value(QLatin1String("tracks"));
    if (!tracks.isArray() || tracks.toArray().size() != trackCount)
        return std::nullopt;
    QStringList titles;
    for (const QJsonValue& track : tracks.toArray()) {
        const QJsonValue title = track.toObject().value(QLatin1String("title"));
        if (!track.isObject() || !title.isString())
            return std::nullopt;
        titles << plainName(title.toString());
    }
    return titles;
}

// "A feat. B": each credited name followed by its join phrase. A missing credit is no artist; a
// credit of the wrong shape makes the release unusable.
std::optional<QString> artistOf(const QJsonObject& release)
{
    const QJsonValue credit = release.value(QLatin1String("artist-credit"));
    if (credit.isUndefined())
        return QString();
    if (!credit.isArray())
        return std::nullopt;
    QString artist;
    for (const QJsonValue& part : credit.toArray()) {
        const QJsonObject object = part.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue join = object.value(QLatin1String("joinphrase"));
        if (!part.isObject() || !name.isString() || !(join.isUndefined() || join.isString()))
            return std::nullopt;
        artist += name.toString() + join.toString();
    }
    return artist;
}

std::optional<DiscNames> namesFrom(const QJsonObject& release, const QJsonObject& medium,
                                   int trackCount)
{
    const QJsonValue title = release.value(QLatin1String("title"));
    const std::optional<QStringList> titles = trackTitles(medium, trackCount);
    const std::optional<QString> artist = artistOf(release);
    if (!title.isString() || !titles || !artist)
        return std::nullopt;
    // The release is only what its cover is found by: one of another form is left out.
    const QString id = release.value(QLatin1String("id")).toString();
    return DiscNames{plainName(title.toString()), plainName(*artist), *titles,
                     isMusicBrainzId(id) ? id : QString()};
}

} // namespace

std::optional<DiscNames> parseMusicBrainzAnswer(const QByteArray& answer, const QString& discId,
                                                int trackCount)
{
    if (trackCount < 1 || trackCount > AudioCd::MaxTracks)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue releases = document.object().value(QLatin1String("releases"));
    if (!releases.isArray())
        return std::nullopt;

    for (const QJsonValue& releaseValue : releases.toArray()) {
        const QJsonObject release = releaseValue.toObject();
        const QJsonValue media = release.value(QLatin1String("media"));
        if (!media.isArray())
            continue;
        for (const QJsonValue& mediumValue : media.toArray()) {
            const QJsonObject medium = mediumValue.toObject();
            const bool fits = discId.isEmpty() ? trackTitles(medium, trackCount).has_value()
                                               : carriesDisc(medium, discId);
            if (!fits)
                continue;
            // A match whose fields are not what they should be is passed over, not trusted.
            if (std::optional<DiscNames> names = namesFrom(release, medium, trackCount))
                return names;
        }
    }
    return std::nullopt;
}
