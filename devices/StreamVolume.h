// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

struct pa_context;
struct pa_cvolume;
struct pa_sink_input_info;

// The volume of the player's stream, kept in step with the sound server's mixer. A change made
// there (pavucontrol, the desktop's sound settings) becomes the player's volume, as one the
// program sets does, and every later stream starts with it: a seek, Play or a scan's cue each
// start a new stream, and none of them may bring an old volume back. The SoundOutput tells of
// each connection and stream; everything but volume() runs with the server's main loop locked.
class StreamVolume
{
public:
    // A new connection, not ready yet: its sink inputs' changes are told here. Whatever was
    // known of the old one's sink inputs is forgotten, since a new server numbers them afresh.
    void connecting(pa_context* context);
    void connected(); // asks the server to tell of its sink inputs' changes

    // The volume a new stream starts with, in `levels`; null while none is known, and the server
    // then chooses (stream-restore may have kept one from an earlier run).
    const pa_cvolume* forNewStream(pa_cvolume* levels) const;
    void started();                  // a new stream is being set up
    void ready(std::uint32_t input); // it is ready, as sink input `input`
    void dropped();

    // As the mixer shows it, 1.0 is 100 %; a balance set in the mixer is kept.
    void set(double volume);
    // The loudest channel's volume; 1.0 until the program set one or a stream was ready.
    double volume() const { return m_volume; }

private:
    void send();
    void ask(std::uint32_t input);
    bool isOurs(std::uint32_t input) const;
    static void onInfo(pa_context*, const pa_sink_input_info* info, int, void* userdata);
    static void onSent(pa_context*, int, void* userdata);

    static constexpr std::uint32_t NoInput = std::uint32_t(-1);

    pa_context* m_context = nullptr;
    bool m_streaming = false; // a stream is there, ready or being set up
    std::uint32_t m_input = NoInput;
    // The stream before: the mixer's change to a stream that was being replaced is told after
    // the new one has started.
    std::uint32_t m_lastInput = NoInput;
    // One pa_volume_t a channel, as the mixer showed them last.
    std::array<std::uint32_t, 2> m_levels{};
    bool m_known = false;
    bool m_unsent = false; // set while the stream was being set up
    int m_sending = 0;     // our own changes the server has not answered yet
    std::atomic<double> m_volume{1.0};
};
