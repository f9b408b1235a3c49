// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/C2Concealer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int BytesPerSector = 2352;
constexpr int C2BytesPerSector = 294;

bool flagged(const std::uint8_t* c2, int frame, int byte)
{
    const std::uint8_t* bits = c2 + std::ptrdiff_t(frame) * C2BytesPerSector;
    return bits[byte / 8] & (0x80 >> (byte % 8));
}

std::int16_t sampleAt(const std::uint8_t* audio, std::int64_t sample, int channel)
{
    const std::uint8_t* p = audio + sample * 4 + channel * 2;
    return std::int16_t(std::uint16_t(p[0] | p[1] << 8)); // CD audio is little-endian
}

void setSample(std::uint8_t* audio, std::int64_t sample, int channel, int value)
{
    std::uint8_t* p = audio + sample * 4 + channel * 2;
    const auto v = std::uint16_t(std::int16_t(std::clamp(value, -32768, 32767)));
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

} // namespace

void C2Concealer::restart()
{
    m_last[0] = m_last[1] = 0;
}

C2Concealer::Counts C2Concealer::conceal(std::uint8_t* audio, const std::uint8_t* c2, int frames)
{
    Counts counts;
    const std::int64_t samples = std::int64_t(frames) * (BytesPerSector / 4);
    auto bad = [c2](std::int64_t sample, int channel) {
        const int frame = int(sample / (BytesPerSector / 4));
        const int byte = int(sample % (BytesPerSector / 4)) * 4 + channel * 2;
        return flagged(c2, frame, byte) || flagged(c2, frame, byte + 1);
    };
    for (int channel = 0; channel < 2; ++channel) {
        int last = m_last[channel];
        for (std::int64_t i = 0; i < samples;) {
            if (!bad(i, channel)) {
                last = sampleAt(audio, i, channel);
                ++i;
                continue;
            }
            std::int64_t end = i;
            while (end < samples && bad(end, channel))
                ++end;
            const std::int64_t length = end - i;
            // A burst that runs to the end of what was read has no good neighbour after it yet:
            // it fades to silence, and the next read fades in from there.
            const bool closed = end < samples;
            const int next = closed ? sampleAt(audio, end, channel) : 0;
            if (closed && length <= LongestInterpolated) {
                for (std::int64_t k = 0; k < length; ++k)
                    setSample(audio, i + k, channel,
                              int(last + (next - last) * (k + 1) / (length + 1)));
                counts.interpolated += length;
            } else {
                const std::int64_t fade = std::min<std::int64_t>(Fade, length / 2);
                for (std::int64_t k = 0; k < length; ++k) {
                    int value = 0;
                    if (k < fade)
                        value = int(last * (fade - k) / (fade + 1));
                    else if (closed && k >= length - fade)
                        value = int(next * (k - (length - fade) + 1) / (fade + 1));
                    setSample(audio, i + k, channel, value);
                }
                counts.muted += length;
            }
            last = sampleAt(audio, end - 1, channel);
            i = end;
        }
        m_last[channel] = std::int16_t(last);
    }
    return counts;
}
