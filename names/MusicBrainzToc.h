// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "names/DiscNames.h"
#include "record/DiscToc.h"

#include <QString>
#include <optional>

// What MusicBrainz knows a disc by: its disc ID and the "toc" parameter of a fuzzy lookup
// ("first last lead-out offset1 offset2 ..." in sectors, blanks between).
struct MusicBrainzToc
{
    QString discId;
    QString toc;
    int trackCount = 0; // audio tracks the ID covers
};

// Computed by libdiscid. Data tracks at the end of an enhanced disc are left out, as MusicBrainz
// wants, and the audio session ends 11,400 sectors before the first of them. nullopt for a table
// libdiscid refuses (no audio track, more than 99 tracks, offsets out of order).
std::optional<MusicBrainzToc> musicBrainzToc(const DiscToc& toc);
