// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/AudioSource.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

// A disc made up in memory: track k (1-based) is a tone of 220 * (k + 1) Hz on the left channel
// (440, 660, 880 Hz...), and the right channel counts the absolute sample number (its low
// 16 bits), so any recorded sample tells where on the disc it came from. The two-second lead-in
// before track 1 is silence.
class ToneDisc : public AudioSource
{
public:
    static constexpr int TrackFrames = 150; // two seconds a track
    static constexpr int Amplitude = 8000;

    explicit ToneDisc(int tracks = 3) : m_tracks(tracks) {}

    static int trackStartFrame(int track) { return kLeadInFrames + (track - 1) * TrackFrames; }
    static double toneHz(int track) { return 220.0 * (track + 1); }

    // The left and right sample of absolute sample n, as the disc holds it.
    static std::int16_t left(std::int64_t n)
    {
        const std::int64_t firstSample = std::int64_t(kLeadInFrames) * SamplesPerFrame;
        if (n < firstSample)
            return 0;
        const std::int64_t inDisc = n - firstSample;
        const int track = int(inDisc / (std::int64_t(TrackFrames) * SamplesPerFrame)) + 1;
        const std::int64_t inTrack = inDisc % (std::int64_t(TrackFrames) * SamplesPerFrame);
        return std::int16_t(std::lround(
            Amplitude * std::sin(2 * std::numbers::pi * toneHz(track) * double(inTrack) / 44100)));
    }
    static std::int16_t right(std::int64_t n)
    {
        return n < std::int64_t(kLeadInFrames) * SamplesPerFrame
                   ? 0
                   : std::int16_t(std::uint16_t(n & 0xFFFF));
    }

    // From then on every read fails, as when the image file went away.
    void failFromFrame(int frame) { m_failFrom = frame; }
    // Track 1 holds data, as on an Enhanced CD that puts its data first.
    void setFirstTrackData(bool data) { m_firstTrackData = data; }

    bool doorOpen() const override { return m_ejected; }
    DiscToc toc() const override
    {
        DiscToc toc;
        if (m_ejected)
            return toc;
        for (int track = 1; track <= m_tracks; ++track)
            toc.tracks.push_back({trackStartFrame(track), !(track == 1 && m_firstTrackData)});
        toc.leadOutFrame = trackStartFrame(m_tracks + 1);
        return toc;
    }

    int read(int frame, int count, std::uint8_t* out) override
    {
        if (frame + count > m_failFrom)
            return -1;
        for (std::int64_t n = std::int64_t(frame) * SamplesPerFrame,
                          end = std::int64_t(frame + count) * SamplesPerFrame;
             n < end; ++n) {
            const std::int16_t pair[2] = {left(n), right(n)};
            std::memcpy(out, pair, sizeof pair);
            out += sizeof pair;
        }
        return count;
    }

    QString errorText() const override { return QStringLiteral("the image file is gone"); }
    bool canEject() const override { return true; }
    bool eject() override
    {
        m_ejected = true;
        return true;
    }
    bool closeTray() override
    {
        m_ejected = false;
        return true;
    }

private:
    int m_tracks;
    std::atomic<int> m_failFrom{1 << 30};
    std::atomic<bool> m_ejected{false};
    std::atomic<bool> m_firstTrackData{false};
};
