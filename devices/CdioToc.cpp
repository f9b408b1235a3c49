// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CdioToc.h"

#include "record/AudioCd.h"

#include <cdio/cdio.h>

namespace {

// The first session's lead-out, 6750 sectors, the second session's lead-in, 4500, and the
// pregap of its first track, 150: where an Enhanced CD's data track starts after its audio.
constexpr int kSessionGapFrames = 11400;

// An Enhanced CD's audio session ends where its data session's gap begins. The drive names the
// start of the last session (its first track); on a disc of one session that is track 1.
int firstSessionEnd(CdIo_t* cdio, const DiscToc& toc)
{
    lsn_t lastSession = 0;
    if (cdio_get_last_session(cdio, &lastSession) != DRIVER_OP_SUCCESS || lastSession <= 0)
        return 0;
    const int sessionStart = int(lastSession) + kLeadInFrames;
    for (std::size_t index = 1; index < toc.tracks.size(); ++index) {
        if (toc.tracks[index].startFrame == sessionStart) {
            const int end = sessionStart - kSessionGapFrames;
            return end > toc.tracks[index - 1].startFrame ? end : 0;
        }
    }
    return 0;
}

} // namespace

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
    toc.sessionEndFrame = firstSessionEnd(cdio, toc);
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
