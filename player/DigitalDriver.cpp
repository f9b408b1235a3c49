#include "DigitalDriver.h"

#include "AudioSource.h"
#include "FrameReader.h"
#include "SampleRing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace {

constexpr int SampleRate = 44100;
constexpr int BytesPerSample = 4; // 16-bit stereo
constexpr int ServerTimeoutMs = 2000;
// Play is heard once this much has reached the server, so it starts at once.
constexpr int StartBufferMs = 150;
// The server holds two seconds and asks for more half a second at a time: two wake-ups a
// second, well inside the reader's two seconds of read-ahead.
constexpr int ServerBufferMs = 2000;
constexpr int RefillMs = 500;
// Two seconds of read-ahead ride out a drive that stalls to re-read a scratched sector.
constexpr std::size_t RingBytes = std::size_t(2 * kFramesPerSecond) * AudioSource::BytesPerFrame;
constexpr pa_sample_spec CdSpec{PA_SAMPLE_S16LE, SampleRate, 2};

int sampleToMs(std::int64_t sample)
{
    return int(sample * 1000 / SampleRate);
}

// Rounded up, so that a position set in milliseconds reads back as the same milliseconds.
std::int64_t msToSample(std::int64_t ms)
{
    return (ms * (SampleRate / 100) + 9) / 10;
}

std::int64_t frameToSample(int frame)
{
    return std::int64_t(frame) * AudioSource::SamplesPerFrame;
}

bool sameToc(const DiscToc& a, const DiscToc& b)
{
    return a.firstTrack == b.firstTrack && a.leadOutFrame == b.leadOutFrame &&
           std::equal(a.tracks.begin(), a.tracks.end(), b.tracks.begin(), b.tracks.end(),
                      [](const TocTrack& x, const TocTrack& y) {
                          return x.startFrame == y.startFrame && x.audio == y.audio;
                      });
}

struct MainloopDeleter
{
    void operator()(pa_threaded_mainloop* loop) const
    {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

// The deleters below run with the main loop locked.
struct ContextDeleter
{
    void operator()(pa_context* context) const
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

struct StreamDeleter
{
    void operator()(pa_stream* stream) const
    {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

struct OperationDeleter
{
    void operator()(pa_operation* operation) const
    {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// What a waiting command watches: set by an operation's callback or a timer.
struct Completion
{
    pa_threaded_mainloop* loop;
    bool done = false;
    bool success = false;
};

void onStreamSuccess(pa_stream*, int success, void* userdata)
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

} // namespace

class DigitalDriver::Impl
{
public:
    Impl(SourceFactory openSource, QString deviceName)
        : m_openSource(std::move(openSource)), m_deviceName(std::move(deviceName)),
          m_loop(pa_threaded_mainloop_new())
    {
        if (m_loop && pa_threaded_mainloop_start(m_loop.get()) < 0)
            m_loop.reset();
    }

    ~Impl()
    {
        if (m_loop) {
            LoopLock lock(m_loop.get());
            dropStreamLocked();
        }
        m_reader.reset();
        if (m_loop) {
            LoopLock lock(m_loop.get());
            m_context.reset();
        }
        m_loop.reset();
    }

    int open();
    int play();
    int stop();
    int pause();
    int resume();
    int seek(int positionMs);
    int openDoor();
    int closeDoor();
    int playBurst(int ms);
    std::uint8_t mode() const;
    int position() const;
    DiscToc toc() const;
    QString errorText(int code) const;

    SourceFactory m_openSource;
    QString m_sourceError; // why the factory gave no source (it may throw with the reason)
    QString m_deviceName;
    std::atomic<bool> m_canEject{false};
    std::atomic<int> m_lastError{NoError};

private:
    template <typename Done> bool waitLocked(Done done, int timeoutMs);
    bool runLocked(pa_operation* operation, Completion& completion);
    void startConnectLocked();
    int ensureConnectedLocked();
    int startPlaybackLocked();
    int openStreamLocked(std::int64_t endSample, std::uint32_t prebufBytes);
    void endBurstLocked();
    int resumeLocked();
    void dropStreamLocked();
    void endPlaybackLocked(int error, std::int64_t standSample);
    std::int64_t heardLocked() const;
    void fillLocked(std::size_t bytes);
    void feedFromReader();
    void refreshToc();
    void applyToc(const DiscToc& toc);
    bool hasDiscReady() const { return m_source && m_hasDisc && !m_doorOpen; }

    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onLatencyUpdate(pa_stream* stream, void* userdata);
    static void onDrained(pa_stream* stream, int success, void* userdata);

    MainloopPtr m_loop;
    ContextPtr m_context;
    StreamPtr m_stream;
    OperationPtr m_drain;
    std::unique_ptr<AudioSource> m_source;
    SampleRing m_ring{RingBytes};
    std::unique_ptr<FrameReader> m_reader;

    // Read by status calls without the loop lock; written with it held.
    std::atomic<bool> m_doorOpen{false};
    std::atomic<bool> m_hasDisc{false};
    std::atomic<DeviceMode> m_transport{DeviceMode::Stopped};
    std::atomic<std::int64_t> m_standSample{0}; // where the device stands when not playing
    // The last sample known to be heard while playing: what a lost server leaves behind.
    mutable std::atomic<std::int64_t> m_heardSample{0};

    // Under the loop lock.
    std::int64_t m_firstSample = 0;
    std::int64_t m_endSample = 0;
    std::int64_t m_streamStart = 0;
    std::int64_t m_written = 0; // bytes handed to the current stream
    bool m_burst = false;       // the stream is a cue: the device stands still meanwhile

    mutable std::mutex m_infoMutex; // never held while waiting on anything
    DiscToc m_toc;
    QString m_readError;
};

template <typename Done> bool DigitalDriver::Impl::waitLocked(Done done, int timeoutMs)
{
    if (done())
        return true;
    Completion timer{m_loop.get()};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(api, &when, onTimeout, &timer);
    while (!done() && !timer.done)
        pa_threaded_mainloop_wait(m_loop.get());
    api->time_free(event);
    return done();
}

bool DigitalDriver::Impl::runLocked(pa_operation* operation, Completion& completion)
{
    if (!operation)
        return false;
    OperationPtr owner(operation);
    return waitLocked([&] { return completion.done; }, ServerTimeoutMs) && completion.success;
}

void DigitalDriver::Impl::startConnectLocked()
{
    if (m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
        return;
    m_context.reset(
        pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "Zeltrix CD Player"));
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context.get(), onContextState, this);
    pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

int DigitalDriver::Impl::ensureConnectedLocked()
{
    startConnectLocked();
    auto settled = [this] {
        return !m_context || pa_context_get_state(m_context.get()) == PA_CONTEXT_READY ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
    };
    waitLocked(settled, ServerTimeoutMs);
    if (m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY)
        return NoError;
    m_context.reset(); // the next play tries afresh
    return ServerUnreachable;
}

int DigitalDriver::Impl::open()
{
    if (!m_loop)
        return ServerUnreachable;
    if (!m_source) {
        std::unique_ptr<AudioSource> source;
        try {
            if (m_openSource)
                source = m_openSource();
        } catch (const std::exception& error) {
            std::lock_guard info(m_infoMutex);
            m_sourceError = QString::fromUtf8(error.what());
        } catch (...) {
        }
        if (!source)
            return SourceUnavailable;
        m_source = std::move(source);
        m_canEject = m_source->canEject();
        applyToc(m_source->toc());
        m_reader = std::make_unique<FrameReader>(
            *m_source, m_ring, [this] { feedFromReader(); }, [this] { refreshToc(); });
    }
    LoopLock lock(m_loop.get());
    startConnectLocked(); // so that the first play finds the server ready
    return NoError;
}

int DigitalDriver::Impl::startPlaybackLocked()
{
    if (m_burst)
        endBurstLocked();
    if (m_standSample >= m_endSample) {
        m_transport = DeviceMode::Stopped;
        return NoError;
    }
    const auto prebuf = std::uint32_t(pa_usec_to_bytes(StartBufferMs * PA_USEC_PER_MSEC, &CdSpec));
    if (int error = openStreamLocked(m_endSample, prebuf))
        return error;
    m_lastError = NoError;
    m_transport = DeviceMode::Playing;
    return NoError;
}

// A stream that plays the disc from where the device stands up to endSample.
int DigitalDriver::Impl::openStreamLocked(std::int64_t endSample, std::uint32_t prebufBytes)
{
    if (int error = ensureConnectedLocked())
        return error;

    StreamPtr stream(pa_stream_new(m_context.get(), "CD", &CdSpec, nullptr));
    if (!stream)
        return ServerLost;
    pa_stream_set_state_callback(stream.get(), onStreamState, this);
    pa_stream_set_write_callback(stream.get(), onWrite, this);
    pa_stream_set_latency_update_callback(stream.get(), onLatencyUpdate, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(ServerBufferMs * PA_USEC_PER_MSEC, &CdSpec));
    attr.prebuf = prebufBytes;
    attr.minreq = std::uint32_t(pa_usec_to_bytes(RefillMs * PA_USEC_PER_MSEC, &CdSpec));
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);

    m_streamStart = m_standSample;
    m_written = 0;
    m_heardSample = m_streamStart;
    m_reader->start(m_streamStart, endSample);
    if (pa_stream_connect_playback(stream.get(), nullptr, &attr, flags, nullptr, nullptr) < 0) {
        m_reader->cancel();
        return ServerLost;
    }
    m_stream = std::move(stream);
    return NoError;
}

void DigitalDriver::Impl::endBurstLocked()
{
    dropStreamLocked();
    m_burst = false;
}

void DigitalDriver::Impl::dropStreamLocked()
{
    m_drain.reset();
    m_stream.reset();
    if (m_reader)
        m_reader->cancel();
}

void DigitalDriver::Impl::endPlaybackLocked(int error, std::int64_t standSample)
{
    dropStreamLocked();
    m_burst = false;
    m_standSample = standSample;
    m_transport = DeviceMode::Stopped;
    if (error)
        m_lastError = error;
}

std::int64_t DigitalDriver::Impl::heardLocked() const
{
    pa_usec_t played = 0;
    if (!m_stream || pa_stream_get_time(m_stream.get(), &played) < 0)
        return m_heardSample;
    std::int64_t samples = std::int64_t(played * SampleRate / PA_USEC_PER_SEC);
    samples = std::min(samples, m_written / BytesPerSample);
    m_heardSample = m_streamStart + samples;
    return m_heardSample;
}

void DigitalDriver::Impl::fillLocked(std::size_t bytes)
{
    pa_stream* stream = m_stream.get();
    if (!stream || m_drain || pa_stream_get_state(stream) != PA_STREAM_READY)
        return;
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
    m_reader->wake();
    if (finished) // the rest plays out; onDrained ends playback when it has been heard
        m_drain.reset(pa_stream_drain(stream, onDrained, this));
}

void DigitalDriver::Impl::feedFromReader()
{
    LoopLock lock(m_loop.get());
    if (!m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
        return;
    const std::size_t writable = pa_stream_writable_size(m_stream.get());
    if (writable != std::size_t(-1))
        fillLocked(std::max<std::size_t>(writable, BytesPerSample));
}

void DigitalDriver::Impl::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<Impl*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self->m_stream) {
        if (self->m_burst)
            self->endBurstLocked();
        else
            self->endPlaybackLocked(ServerLost, self->m_heardSample);
    }
    pa_threaded_mainloop_signal(self->m_loop.get(), 0);
}

void DigitalDriver::Impl::onStreamState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<Impl*>(userdata);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && stream == self->m_stream.get()) {
        if (self->m_burst)
            self->endBurstLocked();
        else
            self->endPlaybackLocked(ServerLost, self->m_heardSample);
    }
    pa_threaded_mainloop_signal(self->m_loop.get(), 0);
}

void DigitalDriver::Impl::onWrite(pa_stream*, std::size_t bytes, void* userdata)
{
    static_cast<Impl*>(userdata)->fillLocked(bytes);
}

void DigitalDriver::Impl::onLatencyUpdate(pa_stream*, void* userdata)
{
    static_cast<Impl*>(userdata)->heardLocked();
}

void DigitalDriver::Impl::onDrained(pa_stream* stream, int, void* userdata)
{
    auto* self = static_cast<Impl*>(userdata);
    if (stream != self->m_stream.get())
        return;
    if (self->m_burst) { // heard: the device still stands where the burst began
        self->endBurstLocked();
        return;
    }
    const std::int64_t end = self->m_streamStart + self->m_written / BytesPerSample;
    const QString error = self->m_ring.error();
    if (!error.isEmpty()) {
        std::lock_guard info(self->m_infoMutex);
        self->m_readError = error;
    }
    self->endPlaybackLocked(error.isEmpty() ? NoError : ReadFailed, end);
}

int DigitalDriver::Impl::play()
{
    if (!m_loop)
        return ServerUnreachable;
    LoopLock lock(m_loop.get());
    if (!hasDiscReady())
        return m_source ? NoDisc : SourceUnavailable;
    switch (m_transport.load()) {
    case DeviceMode::Playing:
        return NoError;
    case DeviceMode::Paused:
        return resumeLocked();
    default:
        return startPlaybackLocked();
    }
}

int DigitalDriver::Impl::stop()
{
    if (!m_loop)
        return NoError;
    LoopLock lock(m_loop.get());
    const DeviceMode transport = m_transport;
    if (m_burst)
        endBurstLocked();
    if (transport == DeviceMode::Playing)
        endPlaybackLocked(NoError, heardLocked());
    else if (transport == DeviceMode::Paused)
        endPlaybackLocked(NoError, m_standSample);
    return NoError;
}

int DigitalDriver::Impl::pause()
{
    if (!m_loop)
        return NotPlaying;
    LoopLock lock(m_loop.get());
    if (m_transport == DeviceMode::Paused)
        return NoError;
    if (m_transport != DeviceMode::Playing)
        return NotPlaying;
    // Every wait lets the server's thread run: playback may end (disc end, lost server)
    // meanwhile, and then there is nothing left to pause.
    auto ended = [this] { return m_lastError ? m_lastError.load() : int(NotPlaying); };
    // A stream still being set up cannot be corked yet.
    waitLocked(
        [this] { return !m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_CREATING; },
        ServerTimeoutMs);
    if (!m_stream)
        return ended();
    Completion corked{m_loop.get()};
    const bool ok = pa_stream_get_state(m_stream.get()) == PA_STREAM_READY &&
                    runLocked(pa_stream_cork(m_stream.get(), 1, onStreamSuccess, &corked), corked);
    if (!m_stream)
        return ended();
    if (!ok) {
        endPlaybackLocked(ServerLost, m_heardSample);
        return ServerLost;
    }
    // A fresh timing report makes the paused position the sample heard last.
    Completion timing{m_loop.get()};
    runLocked(pa_stream_update_timing_info(m_stream.get(), onStreamSuccess, &timing), timing);
    if (!m_stream)
        return ended();
    m_standSample = heardLocked();
    m_transport = DeviceMode::Paused;
    return NoError;
}

int DigitalDriver::Impl::resumeLocked()
{
    if (m_transport != DeviceMode::Paused)
        return NotPaused;
    // Sought while paused, or cued since: start afresh where the device stands.
    if (!m_stream || m_burst)
        return startPlaybackLocked();
    if (pa_operation* uncork = pa_stream_cork(m_stream.get(), 0, nullptr, nullptr))
        pa_operation_unref(uncork);
    m_transport = DeviceMode::Playing;
    return NoError;
}

int DigitalDriver::Impl::resume()
{
    if (!m_loop)
        return NotPaused;
    LoopLock lock(m_loop.get());
    return resumeLocked();
}

int DigitalDriver::Impl::seek(int positionMs)
{
    if (!m_loop)
        return SourceUnavailable;
    LoopLock lock(m_loop.get());
    if (!hasDiscReady())
        return m_source ? NoDisc : SourceUnavailable;
    const std::int64_t sample = std::max(msToSample(std::max(positionMs, 0)), m_firstSample);
    if (sample > m_endSample)
        return OutOfRange;
    if (m_burst)
        endBurstLocked();
    if (m_transport == DeviceMode::Playing || m_transport == DeviceMode::Paused) {
        dropStreamLocked();
        if (m_transport == DeviceMode::Playing)
            m_transport = DeviceMode::Stopped;
    }
    m_standSample = sample;
    return NoError;
}

int DigitalDriver::Impl::openDoor()
{
    if (!m_source)
        return SourceUnavailable;
    stop(); // a drive stops playing when its tray opens
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    m_reader->post([this, &opened] {
        const bool ok = m_source->eject();
        if (ok)
            m_doorOpen = true;
        refreshToc();
        opened.set_value(ok);
    });
    return result.get() ? NoError : DoorRefused;
}

int DigitalDriver::Impl::playBurst(int ms)
{
    if (!m_loop)
        return ServerUnreachable;
    LoopLock lock(m_loop.get());
    if (!hasDiscReady())
        return m_source ? NoDisc : SourceUnavailable;
    if (m_transport == DeviceMode::Playing)
        return NoError; // heard already
    // A paused stream goes too: resuming starts afresh where the device stands.
    endBurstLocked();
    const std::int64_t end = std::min(m_standSample + msToSample(std::max(ms, 0)), m_endSample);
    if (end <= m_standSample)
        return NoError;
    // A cue never waits for the sound server: while it is not there, this one stays silent.
    if (!m_context || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
        startConnectLocked();
        return NoError;
    }
    // A burst is shorter than the usual pre-buffer: let it sound as soon as a little is there.
    const auto prebuf = std::uint32_t(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &CdSpec));
    if (int error = openStreamLocked(end, prebuf))
        return error;
    m_burst = true;
    return NoError;
}

int DigitalDriver::Impl::closeDoor()
{
    if (!m_source)
        return SourceUnavailable;
    m_reader->post([this] {
        if (m_source->closeTray())
            m_doorOpen = false;
        refreshToc();
    });
    return NoError;
}

void DigitalDriver::Impl::refreshToc()
{
    applyToc(m_source->toc());
}

void DigitalDriver::Impl::applyToc(const DiscToc& toc)
{
    LoopLock lock(m_loop.get());
    {
        std::lock_guard info(m_infoMutex);
        if (sameToc(m_toc, toc))
            return;
        m_toc = toc;
    }
    // Another disc (or none): whatever played before is gone.
    if (m_stream || m_transport == DeviceMode::Paused)
        endPlaybackLocked(NoError, 0);
    m_transport = DeviceMode::Stopped;
    m_hasDisc = !toc.empty();
    m_firstSample = toc.empty() ? 0 : frameToSample(toc.tracks.front().startFrame);
    m_endSample = toc.empty() ? 0 : frameToSample(toc.leadOutFrame);
    m_standSample = m_firstSample;
}

std::uint8_t DigitalDriver::Impl::mode() const
{
    if (m_doorOpen)
        return std::uint8_t(DeviceMode::Open);
    if (!m_source || !m_hasDisc)
        return std::uint8_t(DeviceMode::NotReady);
    return std::uint8_t(m_transport.load());
}

int DigitalDriver::Impl::position() const
{
    if (m_transport == DeviceMode::Playing && m_loop) {
        LoopLock lock(m_loop.get());
        if (m_transport == DeviceMode::Playing && m_stream)
            return sampleToMs(heardLocked());
    }
    return sampleToMs(m_standSample);
}

DiscToc DigitalDriver::Impl::toc() const
{
    std::lock_guard info(m_infoMutex);
    return m_toc;
}

QString DigitalDriver::Impl::errorText(int code) const
{
    switch (code) {
    case ServerUnreachable:
        return QStringLiteral("The sound server could not be reached.");
    case ServerLost:
        return QStringLiteral("The connection to the sound server was lost.");
    case ReadFailed: {
        std::lock_guard info(m_infoMutex);
        return QStringLiteral("The disc could not be read: %1").arg(m_readError);
    }
    case NoDisc:
        return QStringLiteral("There is no disc in the drive.");
    case NotPlaying:
        return QStringLiteral("The device is not playing.");
    case NotPaused:
        return QStringLiteral("The device is not paused.");
    case OutOfRange:
        return QStringLiteral("The position is outside the disc.");
    case SourceUnavailable: {
        std::lock_guard info(m_infoMutex);
        return m_sourceError.isEmpty() ? QStringLiteral("The audio source could not be opened.")
                                       : m_sourceError;
    }
    case DoorRefused:
        return QStringLiteral("The door could not be opened.");
    default:
        return {};
    }
}

DigitalDriver::DigitalDriver(SourceFactory openSource, QString deviceName)
    : d(std::make_unique<Impl>(std::move(openSource), std::move(deviceName)))
{}

DigitalDriver::~DigitalDriver() = default;

int DigitalDriver::open()
{
    return d->open();
}

int DigitalDriver::close()
{
    return NoError;
}

bool DigitalDriver::canEject() const
{
    return d->m_canEject;
}

int DigitalDriver::play()
{
    return d->play();
}

int DigitalDriver::stop()
{
    return d->stop();
}

int DigitalDriver::pause()
{
    return d->pause();
}

int DigitalDriver::resume()
{
    return d->resume();
}

int DigitalDriver::seek(int positionMs)
{
    return d->seek(positionMs);
}

int DigitalDriver::openDoor()
{
    return d->openDoor();
}

int DigitalDriver::closeDoor()
{
    return d->closeDoor();
}

int DigitalDriver::playBurst(int ms)
{
    return d->playBurst(ms);
}

std::uint8_t DigitalDriver::mode() const
{
    return d->mode();
}

int DigitalDriver::position() const
{
    return d->position();
}

DiscToc DigitalDriver::toc() const
{
    return d->toc();
}

QString DigitalDriver::errorText(int code) const
{
    return d->errorText(code);
}

QString DigitalDriver::deviceName() const
{
    return d->m_deviceName;
}

int DigitalDriver::lastError() const
{
    return d->m_lastError;
}
