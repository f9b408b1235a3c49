// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small audio CD image to try the player without a drive: four tracks of pure tones
// with CD-Text, as demo.cue and demo.bin in the folder given on the command line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kSamplesPerSector = 588;
constexpr int kSectorsPerSecond = 75;
constexpr double kAmplitude = 0.25 * 32767; // a comfortable level, well below full scale
constexpr double kFadeSeconds = 0.02;       // no click at the track edges

struct Tone
{
    double hertz;
    int seconds;
    const char* title;
};

const Tone kTones[] = {
    {440.0, 6, "La (440 Hz)"},
    {554.37, 7, "Do diyez (554 Hz)"},
    {659.26, 8, "Mi (659 Hz)"},
    {880.0, 6, "Ince La (880 Hz)"},
};

void appendTone(std::vector<std::uint8_t>& pcm, const Tone& tone)
{
    const int samples = tone.seconds * kSampleRate;
    const int fade = int(kFadeSeconds * kSampleRate);
    for (int i = 0; i < samples; ++i) {
        const double edge = std::min({1.0, double(i) / fade, double(samples - 1 - i) / fade});
        const double value =
            kAmplitude * edge * std::sin(2 * std::numbers::pi * tone.hertz * i / kSampleRate);
        const auto sample = std::uint16_t(std::int16_t(std::lround(value)));
        for (int channel = 0; channel < 2; ++channel) {
            pcm.push_back(std::uint8_t(sample & 0xff));
            pcm.push_back(std::uint8_t(sample >> 8));
        }
    }
}

std::string twoDigits(int value)
{
    return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10);
}

std::string msf(int sectors)
{
    return twoDigits(sectors / (60 * kSectorsPerSecond)) + ':' +
           twoDigits(sectors / kSectorsPerSecond % 60) + ':' +
           twoDigits(sectors % kSectorsPerSecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-demo-disc <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "cannot create " << folder << ": " << error.message() << '\n';
        return 1;
    }

    std::vector<std::uint8_t> pcm;
    std::string cue = "TITLE \"Demo Disc\"\nPERFORMER \"Zeltrix\"\nFILE \"demo.bin\" BINARY\n";
    int track = 1;
    for (const Tone& tone : kTones) {
        const int startSector = int(pcm.size() / (kSamplesPerSector * 4));
        cue += "  TRACK " + twoDigits(track++) + " AUDIO\n";
        cue += std::string("    TITLE \"") + tone.title + "\"\n";
        cue += "    PERFORMER \"Zeltrix\"\n";
        cue += "    INDEX 01 " + msf(startSector) + "\n";
        appendTone(pcm, tone);
    }

    // Written under temporary names and renamed, so a build never leaves half an image.
    const auto write = [&](const std::string& name, const char* data, std::size_t size) {
        const std::filesystem::path target = folder / name;
        const std::filesystem::path partial = folder / (name + ".part");
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(data, std::streamsize(size));
        out.close();
        if (!out) {
            std::cerr << "cannot write " << partial << '\n';
            return false;
        }
        std::filesystem::rename(partial, target, error);
        if (error) {
            std::cerr << "cannot write " << target << ": " << error.message() << '\n';
            return false;
        }
        return true;
    };
    if (!write("demo.bin", reinterpret_cast<const char*>(pcm.data()), pcm.size()) ||
        !write("demo.cue", cue.data(), cue.size()))
        return 1;
    return 0;
}
