// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Hides the samples a drive flags as wrong in its C2 error pointers, as a hardware player does:
// a short burst is drawn as a straight line between its good neighbours, a longer one fades to
// silence and back, so a flagged sample never reaches the speakers as a click. Channels are
// treated apart, as a flag marks bytes, not whole samples.
class C2Concealer
{
public:
    // Bursts up to this many samples (0.36 ms) are interpolated; longer ones are muted.
    static constexpr int LongestInterpolated = 16;
    // A muted burst fades out and in over up to this many samples (1.5 ms).
    static constexpr int Fade = 64;

    struct Counts
    {
        std::int64_t interpolated = 0; // channel samples drawn between their neighbours
        std::int64_t muted = 0;        // channel samples muted (music lost)
    };

    // The next read does not follow on from the last one (a seek): forget its last samples.
    void restart();
    // `audio` holds `frames` sectors of CD audio (2352 bytes each), `c2` their 294 bytes of
    // pointers each; flagged samples are replaced in place.
    Counts conceal(std::uint8_t* audio, const std::uint8_t* c2, int frames);

private:
    std::int16_t m_last[2] = {0, 0}; // the last sample given, per channel
};
