// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SoundOutput.h"

#include "devices/DeviceStatus.h"
#include "devices/DevicesLog.h"
#include "devices/SampleRing.h"
#include "record/AudioCd.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

namespace {

using namespace std::chrono_literals;

constexpr int BytesPerSample = 4; // 16-bit stereo
// A command waits this long for the server at most, all its waits together: the window must not
// freeze on a hung one.
constexpr auto CommandWait = 100ms;
// Play is heard once this much has reached the server, so it starts at once.
constexpr int StartBufferMs = 150;
// The server holds two seconds and asks for more half a second at a time: two wake-ups a
// second, well inside the reader's two seconds of read-ahead. A scan's cue keeps a short
// buffer, so the next step cuts it off at once.
constexpr int ServerBufferMs = 2000;
constexpr int RefillMs = 500;
constexpr int CueBufferMs = 150;
constexpr int CueStartMs = 10;
// The watch wakes once a second: each wake-up costs as much as a refill.
constexpr int WatchIntervalMs = 1000;
// A playing stream answers at every refill, so only a silent one is asked for a sign of life.
constexpr auto QuietBeforePing = 1s;
constexpr auto HungAfter = 2s;
constexpr auto ReconnectEvery = 1s;
constexpr pa_sample_spec CdSpec{PA_SAMPLE_S16LE, AudioCd::SampleRate, 2};

// What a waiting command watches: set by an operation's callback or a timer.
struct Completion
{
    pa_threaded_mainloop* loop;
    bool done = false;
    bool success = false;
};

void onSuccess(pa_stream*, int success, void* userdata)
{
    auto* completion = static_cast<Completion*>(userdata);
    completion->done = true;
    completion->success = success != 0;
    pa_threaded_mainloop_signal(completion->loop, 0);
}

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* completion = static_cast<Completion*>(userdata);
    completion->done = true;
    pa_threaded_mainloop_signal(completion->loop, 0);
}

timeval inMs(int ms)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    return when;
}

} // namespace

void SoundOutput::MainloopDeleter::operator()(pa_threaded_mainloop* loop) const
{
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

// The deleters below run with the main loop locked.
void SoundOutput::ContextDeleter::operator()(pa_context* context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void SoundOutput::StreamDeleter::operator()(pa_stream* stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void SoundOutput::OperationDeleter::operator()(pa_operation* operation) const
{
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

SoundOutput::SoundOutput(SampleRing& ring, StatusBoard& board, std::function<void()> ringRoom,
                         EndedHandler ended, std::function<void()> answering)
    : m_ring(ring), m_board(board), m_ringRoom(std::move(ringRoom)), m_ended(std::move(ended)),
      m_answering(std::move(answering)), m_loop(pa_threaded_mainloop_new())
{
    if (m_loop && pa_threaded_mainloop_start(m_loop.get()) < 0)
        m_loop.reset();
    if (!m_loop)
        return;
    Lock lock(*this);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
    const timeval when = inMs(WatchIntervalMs);
    m_watch = api->time_new(api, &when, onWatch, this);
    // The handshake runs on the loop's thread while the window is being built, so the first Play
    // finds the server connected instead of waiting for it on the caller's thread.
    startConnecting();
}

SoundOutput::~SoundOutput()
{
    if (!m_loop)
        return;
    {
        Lock lock(*this);
        dropStream();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        api->time_free(m_watch);
        m_context.reset();
    }
    m_loop.reset();
}

SoundOutput::Lock::Lock(SoundOutput& output) : m_output(output)
{
    pa_threaded_mainloop_lock(m_output.m_loop.get());
}

SoundOutput::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_output.m_loop.get());
}

bool SoundOutput::connected() const
{
    return m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

template <typename Done> bool SoundOutput::wait(Done done, Clock::time_point deadline)
{
    if (done())
        return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms)
        return false;
    Completion timer{m_loop.get()};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
    const timeval when = inMs(int(left.count()));
    pa_time_event* event = api->time_new(api, &when, onTimeout, &timer);
    while (!done() && !timer.done)
        pa_threaded_mainloop_wait(m_loop.get());
    api->time_free(event);
    return done();
}

void SoundOutput::startConnecting()
{
    if (m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
        return;
    m_context.reset(
        pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "Zeltrix CD Player"));
    m_volume.connecting(m_context.get());
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context.get(), onContextState, this);
    pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    m_nextConnect = Clock::now() + ReconnectEvery;
}

bool SoundOutput::startStream(std::int64_t fromSample, bool burst)
{
    dropStream();
    if (!connected())
        return false;
    std::unique_ptr<pa_stream, StreamDeleter> stream(
        pa_stream_new(m_context.get(), "CD", &CdSpec, nullptr));
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream.get(), onStreamState, this);
    pa_stream_set_write_callback(stream.get(), onWrite, this);
    pa_stream_set_latency_update_callback(stream.get(), onLatencyUpdate, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    const auto bytesFor = [](int ms) {
        return std::uint32_t(pa_usec_to_bytes(pa_usec_t(ms) * PA_USEC_PER_MSEC, &CdSpec));
    };
    attr.tlength = bytesFor(burst ? CueBufferMs : ServerBufferMs);
    attr.prebuf = bytesFor(burst ? CueStartMs : StartBufferMs);
    attr.minreq = burst ? std::uint32_t(-1) : bytesFor(RefillMs);
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    // The volume the mixer showed last goes with the stream from its first sound on. Given here,
    // it is also one that stream-restore leaves alone: that module restores a stream's volume
    // only when its client gave none.
    pa_cvolume levels;
    if (pa_stream_connect_playback(stream.get(), nullptr, &attr, flags,
                                   m_volume.forNewStream(&levels), nullptr) < 0)
        return false;
    m_volume.started();
    m_stream = std::move(stream);
    m_burst = burst;
    m_corked = false;
    m_streamStart = fromSample;
    m_written = 0;
    m_lastPlayed = 0;
    m_lastHeard = fromSample;
    m_lastAnswer = Clock::now();
    return true;
}

void SoundOutput::dropStream()
{
    if (m_stream)
        m_volume.dropped();
    m_drain.reset();
    m_stream.reset();
    m_burst = false;
    m_corked = false;
}

std::int64_t SoundOutput::heard()
{
    pa_usec_t played = 0;
    if (!m_stream || pa_stream_get_time(m_stream.get(), &played) < 0)
        return m_lastHeard;
    std::int64_t samples = std::int64_t(played * AudioCd::SampleRate / PA_USEC_PER_SEC);
    samples = std::min(samples, m_written / BytesPerSample);
    m_lastHeard = m_streamStart + samples;
    return m_lastHeard;
}

// Tells the status what is heard now, so that a position read needs no lock of ours.
void SoundOutput::publishHeard()
{
    if (!m_stream || m_burst)
        return;
    const std::int64_t now = heard();
    const std::int64_t played = now - m_streamStart;
    const bool moved = played > m_lastPlayed;
    m_lastPlayed = std::max(m_lastPlayed, played);
    const std::int64_t limit = m_streamStart + m_written / BytesPerSample;
    const bool corked = m_corked;
    m_board.update([&](DeviceStatus& status) {
        if (status.transport != DeviceMode::Playing)
            return;
        status.heardSample = now;
        status.heardAt = Clock::now();
        status.heardLimit = limit;
        if (corked)
            status.advancing = false;
        else if (moved)
            status.advancing = true;
    });
}

void SoundOutput::fill(std::size_t bytes)
{
    pa_stream* stream = m_stream.get();
    if (!stream || m_drain || pa_stream_get_state(stream) != PA_STREAM_READY)
        return;
    const bool first = m_written == 0;
    bool finished = false;
    while (bytes >= BytesPerSample && !finished) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            break;
        size -= size % BytesPerSample;
        const std::size_t got = m_ring.pull(static_cast<std::uint8_t*>(data), size, &finished);
        if (got == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        pa_stream_write(stream, data, got, nullptr, 0, PA_SEEK_RELATIVE);
        m_written += std::int64_t(got);
        bytes -= got;
    }
    if (!finished && bytes < BytesPerSample)
        finished = m_ring.drained(); // the server wants nothing now, but the end may be here
    m_ringRoom();
    if (first && m_written > 0 && !m_burst)
        m_board.update([](DeviceStatus& status) { status.recovered(); });
    publishHeard();
    if (finished) // the rest plays out; onDrained ends playback when it has been heard
        m_drain.reset(pa_stream_drain(stream, onDrained, this));
}

void SoundOutput::endWith(Ending ending)
{
    const std::int64_t at = heard();
    const bool burst = m_burst;
    dropStream();
    m_ended(ending, at, burst);
}

void SoundOutput::watch()
{
    const auto now = Clock::now();
    if (!(m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()))) &&
        now >= m_nextConnect)
        startConnecting();
    // A paused stream is left alone: resume times its answer afresh.
    if (!m_stream || m_corked)
        return;
    if (now - m_lastAnswer > HungAfter) {
        endWith(Ending::ServerHung);
    } else if (now - m_lastAnswer > QuietBeforePing &&
               pa_stream_get_state(m_stream.get()) == PA_STREAM_READY) {
        // Any answer will do: the timing report that comes back counts as a sign of life.
        if (pa_operation* ping = pa_stream_update_timing_info(m_stream.get(), nullptr, nullptr))
            pa_operation_unref(ping);
    }
}

void SoundOutput::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        if (self->m_serverLost)
            qCInfo(lcDevices) << "The sound server answers again";
        self->m_serverLost = false;
        self->m_volume.connected();
        self->m_board.update([](DeviceStatus& status) { status.recovered(); });
        self->m_answering();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        self->m_serverLost = true;
        self->m_nextConnect = Clock::now() + ReconnectEvery;
        if (self->m_stream)
            self->endWith(Ending::ServerLost);
    }
    pa_threaded_mainloop_signal(self->m_loop.get(), 0);
}

void SoundOutput::onStreamState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    if (stream == self->m_stream.get()) {
        self->m_lastAnswer = Clock::now();
        if (pa_stream_get_state(stream) == PA_STREAM_READY)
            self->m_volume.ready(pa_stream_get_index(stream));
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
            self->endWith(Ending::ServerLost);
    }
    pa_threaded_mainloop_signal(self->m_loop.get(), 0);
}

void SoundOutput::onWrite(pa_stream* stream, std::size_t bytes, void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    if (stream != self->m_stream.get())
        return;
    self->m_lastAnswer = Clock::now();
    self->fill(bytes);
}

void SoundOutput::onLatencyUpdate(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    if (stream != self->m_stream.get())
        return;
    self->m_lastAnswer = Clock::now();
    self->publishHeard();
}

void SoundOutput::onDrained(pa_stream* stream, int, void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    if (stream != self->m_stream.get())
        return;
    const std::int64_t end = self->m_streamStart + self->m_written / BytesPerSample;
    const bool burst = self->m_burst;
    self->dropStream();
    self->m_ended(Ending::Finished, end, burst);
}

void SoundOutput::onWatch(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                          void* userdata)
{
    auto* self = static_cast<SoundOutput*>(userdata);
    self->watch();
    const timeval when = inMs(WatchIntervalMs);
    api->time_restart(event, &when);
}

bool SoundOutput::waitUntilConnected()
{
    startConnecting();
    wait(
        [this] {
            return !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())) ||
                   connected();
        },
        Clock::now() + CommandWait);
    return connected();
}

bool SoundOutput::pause(std::int64_t* heardAt)
{
    pa_stream* stream = m_stream.get();
    *heardAt = m_lastHeard;
    if (!stream)
        return true;
    const Clock::time_point deadline = Clock::now() + CommandWait;
    // A stream still being set up has played nothing yet: it is simply started again later.
    wait(
        [&] {
            return stream != m_stream.get() || pa_stream_get_state(stream) != PA_STREAM_CREATING;
        },
        deadline);
    if (stream != m_stream.get()) {
        *heardAt = m_lastHeard;
        return true;
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        *heardAt = m_streamStart;
        dropStream();
        return true;
    }
    auto run = [this, stream, deadline](pa_operation* operation, Completion& completion) {
        std::unique_ptr<pa_operation, OperationDeleter> owner(operation);
        return operation &&
               wait([&] { return completion.done || stream != m_stream.get(); }, deadline) &&
               completion.done;
    };
    Completion corked{m_loop.get()};
    if (!run(pa_stream_cork(stream, 1, onSuccess, &corked), corked)) {
        if (stream != m_stream.get()) // it ended meanwhile
            return true;
        *heardAt = heard();
        dropStream();
        return false;
    }
    m_corked = true;
    // A fresh timing report, when the command's time allows, makes the paused position the
    // sample heard last; without it the interpolated one stands.
    Completion timing{m_loop.get()};
    run(pa_stream_update_timing_info(stream, onSuccess, &timing), timing);
    *heardAt = heard();
    return true;
}

bool SoundOutput::resume()
{
    if (!m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
        return false;
    if (pa_operation* uncork = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
        pa_operation_unref(uncork);
    m_corked = false;
    m_lastAnswer = Clock::now();
    return true;
}

void SoundOutput::feed()
{
    if (!m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
        return;
    // No more than the server asked for: each write holds a block of the shared memory pool
    // (64 KiB) until it is played, however little it carries, and a drive's reader hands over
    // data twenty times a second for seconds on end. A sample written each time left 2.3 MiB of
    // the pool resident after 90 s on a drive, against 0.7 MiB now.
    const std::size_t writable = pa_stream_writable_size(m_stream.get());
    if (writable != std::size_t(-1))
        fill(writable);
}
