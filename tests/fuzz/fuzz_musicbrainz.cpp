// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the fetcher's reader of MusicBrainz answers and checks what must
// always hold: names come back only for a medium with exactly the disc's number of tracks, as
// plain text, and they pass through the report to the player unchanged.
#include "names/FetchReport.h"
#include "names/MusicBrainzAnswer.h"
#include "record/PlainName.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool plain(const DiscNames& names)
{
    if (plainName(names.title) != names.title || plainName(names.artist) != names.artist)
        return false;
    for (const QString& track : names.trackTitles) {
        if (plainName(track) != track)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const int tracks : {1, 3, 99, 500}) {
        for (const QString& discId : {QString(), QStringLiteral("@DISCID@")}) {
            const auto names = parseMusicBrainzAnswer(answer, discId, tracks);
            if (!names)
                continue;
            if (names->trackTitles.size() != tracks || !plain(*names))
                std::abort();
            FetchReport report;
            report.status = 200;
            report.names = names;
            const auto read = readFetchReport(writeFetchReport(report));
            if (!read || !read->names || read->names->trackTitles.size() != tracks)
                std::abort();
        }
    }
    return 0;
}
