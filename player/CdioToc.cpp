// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/CdioToc.h"

#include "record/AudioCd.h"

#include <cdio/cdio.h>

DiscToc readCdioToc(CdIo_t* cdio)
{
    if (!cdio)
        return {};
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 ||
        leadOut == CDIO_INVALID_LSN)
        return {};
    DiscToc toc;
    toc.firstTrack = first;
    for (int number = first; number < first + count; ++number) {
        const lsn_t start = cdio_get_track_lsn(cdio, track_t(number));
        if (start == CDIO_INVALID_LSN)
            return {};
        const bool audio = cdio_get_track_format(cdio, track_t(number)) == TRACK_FORMAT_AUDIO;
        toc.tracks.push_back({int(start) + kLeadInFrames, audio});
    }
    toc.leadOutFrame = int(leadOut) + kLeadInFrames;
    return toc;
}

bool playableToc(const DiscToc& toc)
{
    constexpr int kLongestDisc = 100 * 60 * kFramesPerSecond;
    if (toc.empty() || toc.firstTrack < 1 ||
        toc.firstTrack + toc.trackCount() - 1 > AudioCd::MaxTracks)
        return false;
    if (toc.leadOutFrame > kLongestDisc)
        return false;
    int previous = kLeadInFrames - 1;
    for (const TocTrack& track : toc.tracks) {
        if (track.startFrame <= previous || track.startFrame >= toc.leadOutFrame)
            return false;
        previous = track.startFrame;
    }
    return true;
}
