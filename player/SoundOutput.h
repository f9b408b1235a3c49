#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class SampleRing;
class StatusBoard;

// The digital drive's side of the sound server (PulseAudio, or PipeWire's pulse server): one
// connection, kept or won back by itself, and at most one stream fed from the ring. Everything
// here runs with the server's main loop locked: commands hold a Lock, the callbacks run on the
// main loop's own thread. No call waits on the server for more than a tenth of a second.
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

    // `ringRoom` runs (locked) after data was taken from the ring; `heardAgain` when a stream
    // that plays the disc has been handed its first sound.
    SoundOutput(SampleRing& ring, StatusBoard& board, std::function<void()> ringRoom,
                EndedHandler ended);
    ~SoundOutput();

    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    bool valid() const; // false when no main loop could be started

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
    bool hasStream() const;
    bool isBurst() const;
    // Stops the stream where it is heard and returns that sample in `heard`; false when the
    // server did not answer in time (the stream is then dropped).
    bool pause(std::int64_t* heard);
    bool resume();
    std::int64_t heard(); // the sample heard now, from the server's timing
    void feed();          // the ring holds new data

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
