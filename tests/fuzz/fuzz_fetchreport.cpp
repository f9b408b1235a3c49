// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the player's reader of the fetcher's report and checks what must
// always hold: a report is read only when it is exactly what the writer would write, with plain
// names and 1 to 99 tracks.
#include "names/FetchReport.h"
#include "record/PlainName.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<FetchReport> report = readFetchReport(text);
    if (!report)
        return 0;
    if (writeFetchReport(*report) != text)
        std::abort();
    if (report->names) {
        const qsizetype tracks = report->names->trackTitles.size();
        if (tracks < 1 || tracks > kMaxReportTracks)
            std::abort();
        for (const QString& track : report->names->trackTitles) {
            if (plainName(track) != track || track.size() > kMaxReportNameChars)
                std::abort();
        }
    }
    return 0;
}
