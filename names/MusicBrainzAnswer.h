// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "names/DiscNames.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reads the names of a disc out of an answer of the MusicBrainz web service
// (/ws/2/discid/..., JSON, with artist credits and recordings). The answer is untrusted: every
// field is checked for its type before it is used, and a medium counts only when it lists
// exactly `trackCount` tracks, each with a text title.
//
// With a disc ID: the first release with a medium that carries the ID. Without one (the answer
// to a fuzzy lookup by table of contents): the first medium with `trackCount` tracks.
// The names come from that medium's tracks in order, the title from its release, the artist
// from the release's artist credit with its join phrases, each as plain text (plainName()),
// and the release's ID when it is a MusicBrainz ID.
// nullopt when nothing fits. Only the fetcher reads answers; the player gets its report.
std::optional<DiscNames> parseMusicBrainzAnswer(const QByteArray& answer, const QString& discId,
                                                int trackCount);
