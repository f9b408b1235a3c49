// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/StreamVolume.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

class SampleRing;
class StatusBoard;

// The digital drive's side of the sound server (PulseAudio, or PipeWire's pulse server): one
// connection, kept or won back by itself, and at most one stream fed from the ring. Everything
// here runs with the server's main loop locked: commands hold a Lock, the callbacks run on the
// main loop's own thread. No command waits on the server for more than a tenth of a second in
// all.
class SoundOutput
{
public:
    enum class Ending
    {
        Finished,   // everything the ring held has been heard
        ServerLost, // the connection broke
        ServerHung, // the server stopped answering
    };
    // Runs on the main loop's thread, locked, after a stream ended by itself and was dropped.
    // `sample` is the last sample heard; `burst` tells a scan's cue from playback.
    using EndedHandler = std::function<void(Ending ending, std::int64_t sample, bool burst)>;

    // `ringRoom` runs (locked) after data was taken from the ring; `answering` (locked, on the
    // main loop's thread) each time a connection to the server is ready.
    SoundOutput(SampleRing& ring, StatusBoard& board, std::function<void()> ringRoom,
                EndedHandler ended, std::function<void()> answering);
    ~SoundOutput();

    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    bool valid() const { return bool(m_loop); } // false when no main loop could be started

    class Lock
    {
    public:
        explicit Lock(SoundOutput& output);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        SoundOutput& m_output;
    };

    // --- Called with a Lock held.
    void startConnecting();    // starts a connection unless one is there or under way
    bool connected() const;    // ready now, without waiting
    bool waitUntilConnected(); // waits at most a tenth of a second
    // A stream that plays the ring from `fromSample` on; false when the server refused it.
    bool startStream(std::int64_t fromSample, bool burst);
    void dropStream();
    bool hasStream() const { return bool(m_stream); }
    bool isBurst() const { return m_stream && m_burst; }
    // Stops the stream where it is heard and returns that sample in `heardAt`; false when the
    // server did not answer in time (the stream is then dropped).
    bool pause(std::int64_t* heardAt);
    bool resume();
    std::int64_t heard(); // the sample heard now, from the server's timing
    void feed();          // the ring holds new data
    // The stream's volume as the server's mixer shows it (1.0 is 100 %). It goes with every
    // stream that follows, as does a change made in the server's own mixer.
    void setVolume(double volume) { m_volume.set(volume); }

    // --- Called without the Lock.
    // The program's volume or the mixer's, whichever changed it last.
    double volume() const { return m_volume.volume(); }

private:
    using Clock = std::chrono::steady_clock;
    struct MainloopDeleter
    {
        void operator()(pa_threaded_mainloop* loop) const;
    };
    struct ContextDeleter
    {
        void operator()(pa_context* context) const;
    };
    struct StreamDeleter
    {
        void operator()(pa_stream* stream) const;
    };
    struct OperationDeleter
    {
        void operator()(pa_operation* operation) const;
    };

    template <typename Done> bool wait(Done done, Clock::time_point deadline);
    void publishHeard();
    void fill(std::size_t bytes);
    void endWith(Ending ending);
    void watch();

    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onLatencyUpdate(pa_stream* stream, void* userdata);
    static void onDrained(pa_stream* stream, int success, void* userdata);
    static void onWatch(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self);

    SampleRing& m_ring;
    StatusBoard& m_board;
    std::function<void()> m_ringRoom;
    EndedHandler m_ended;
    std::function<void()> m_answering;

    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> m_loop;
    std::unique_ptr<pa_context, ContextDeleter> m_context;
    std::unique_ptr<pa_stream, StreamDeleter> m_stream;
    std::unique_ptr<pa_operation, OperationDeleter> m_drain;
    pa_time_event* m_watch = nullptr;

    bool m_burst = false;
    bool m_corked = false;
    std::int64_t m_streamStart = 0;
    std::int64_t m_written = 0;     // bytes handed to the current stream
    std::int64_t m_lastPlayed = 0;  // samples the server had played at the last look
    std::int64_t m_lastHeard = 0;   // what a stream that broke leaves behind
    Clock::time_point m_lastAnswer; // the server's last sign of life for the stream
    Clock::time_point m_nextConnect;
    bool m_serverLost = false; // logged as lost; its return is logged too
    StreamVolume m_volume;
};
