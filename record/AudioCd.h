// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers of the audio-CD format that the catalog, the drivers and the name lookup share.
namespace AudioCd {

inline constexpr int SampleRate = 44100; // stereo, 16-bit samples
inline constexpr int FramesPerSecond = 75;
inline constexpr int BytesPerFrame = 2352; // one CD-DA sector: 588 stereo samples
inline constexpr int MaxTracks = 99;
// Frames up to MSF 99:59:74, the last address a disc can name.
inline constexpr int MaxDiscFrames = 100 * 60 * FramesPerSecond;

} // namespace AudioCd
