// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/MusicBrainzToc.h"

#include "record/AudioCd.h"

#include <array>
#include <discid/discid.h>
#include <memory>

namespace {

// The gap a drive leaves between the audio session and a data session.
constexpr int kSessionGapFrames = 11400;

struct DiscIdDeleter
{
    void operator()(DiscId* disc) const { discid_free(disc); }
};

} // namespace

std::optional<MusicBrainzToc> musicBrainzToc(const DiscToc& toc)
{
    int audioTracks = int(toc.tracks.size());
    while (audioTracks > 0 && !toc.tracks[std::size_t(audioTracks - 1)].audio)
        --audioTracks;
    const int first = toc.firstTrack;
    const int last = first + audioTracks - 1;
    if (audioTracks == 0 || first < 1 || last > AudioCd::MaxTracks)
        return std::nullopt;

    // libdiscid takes the lead-out in slot 0 and each track's offset in the slot of its number.
    std::array<int, 100> offsets{};
    offsets[0] = audioTracks < int(toc.tracks.size())
                     ? toc.tracks[std::size_t(audioTracks)].startFrame - kSessionGapFrames
                     : toc.leadOutFrame;
    for (int i = 0; i < audioTracks; ++i)
        offsets[std::size_t(first + i)] = toc.tracks[std::size_t(i)].startFrame;

    const std::unique_ptr<DiscId, DiscIdDeleter> disc(discid_new());
    if (!disc || !discid_put(disc.get(), first, last, offsets.data()))
        return std::nullopt;
    MusicBrainzToc result;
    result.discId = QString::fromLatin1(discid_get_id(disc.get()));
    result.toc = QString::fromLatin1(discid_get_toc_string(disc.get()));
    result.trackCount = audioTracks;
    return result;
}
