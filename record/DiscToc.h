// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// A disc's table of contents, as a drive or a disc image gives it and as the online lookup asks
// with it. Sectors ("frames") of 1/75 s are counted from MSF 00:00:00, so LSN 0 is frame 150 and
// the first track of a pressed disc starts there.
struct TocTrack
{
    int startFrame = 0; // absolute, from MSF 00:00:00
    bool audio = true;

    friend bool operator==(const TocTrack&, const TocTrack&) = default;
};

struct DiscToc
{
    int firstTrack = 1;
    std::vector<TocTrack> tracks; // tracks[0] is track firstTrack
    int leadOutFrame = 0;         // absolute, from MSF 00:00:00; the last session's
    // An Enhanced CD (CD-Extra) holds its audio in a first session and its data in a second: the
    // first session's lead-out, where its last track ends. 0 on a disc of one session.
    int sessionEndFrame = 0;

    bool empty() const { return tracks.empty(); }
    int trackCount() const { return int(tracks.size()); }

    // Where the track at `index` ends: the next track's start, or the end of its session.
    int trackEndFrame(int index) const
    {
        const std::size_t next = std::size_t(index) + 1;
        const int end = next < tracks.size() ? tracks[next].startFrame : leadOutFrame;
        const bool lastOfSession =
            sessionEndFrame > tracks[std::size_t(index)].startFrame && sessionEndFrame < end;
        return lastOfSession ? sessionEndFrame : end;
    }
    // The track whose sectors hold `frame`: the first track also owns the pregap before it.
    // -1 past the lead-out and between sessions.
    int trackIndexAt(int frame) const
    {
        int index = 0;
        while (std::size_t(index) + 1 < tracks.size() &&
               tracks[std::size_t(index) + 1].startFrame <= frame)
            ++index;
        return empty() || frame >= trackEndFrame(index) ? -1 : index;
    }
    bool audioAt(int frame) const
    {
        const int index = trackIndexAt(frame);
        return index >= 0 && tracks[std::size_t(index)].audio;
    }
    // The end of the audio that plays on from `frame` without a break: the start of the next
    // data track or the end of the session.
    int audioRunEndFrame(int frame) const
    {
        int index = trackIndexAt(frame);
        if (index < 0 || !tracks[std::size_t(index)].audio)
            return frame;
        while (std::size_t(index) + 1 < tracks.size() && tracks[std::size_t(index) + 1].audio &&
               trackEndFrame(index) == tracks[std::size_t(index) + 1].startFrame)
            ++index;
        return trackEndFrame(index);
    }
    // The first audio track's start, and the end of the last audio track; 0 without audio.
    int firstAudioFrame() const
    {
        for (const TocTrack& track : tracks)
            if (track.audio)
                return track.startFrame;
        return 0;
    }
    int audioEndFrame() const
    {
        for (int index = trackCount() - 1; index >= 0; --index)
            if (tracks[std::size_t(index)].audio)
                return trackEndFrame(index);
        return 0;
    }

    friend bool operator==(const DiscToc&, const DiscToc&) = default;
};
