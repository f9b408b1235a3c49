// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/AudioCd.h"
#include "tests/sound/SinkRecorder.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <pulse/pulseaudio.h>
#include <vector>

// Records the test sink (its monitor) inside the test, and tells at any moment which recorded
// sample the sink is playing, from the sound server's own timing. A reading of the driver taken
// between two such looks is compared with what was heard at that very moment, however late the
// test's threads run.
class MonitorTap
{
public:
    MonitorTap() = default;
    ~MonitorTap() { stop(); }
    MonitorTap(const MonitorTap&) = delete;
    MonitorTap& operator=(const MonitorTap&) = delete;

    // Returns once sound arrives and the server's timing is known, or false after a few seconds.
    bool start()
    {
        m_loop.reset(pa_threaded_mainloop_new());
        if (!m_loop || pa_threaded_mainloop_start(m_loop.get()) < 0)
            return false;
        {
            Locked lock(*this);
            m_context.reset(
                pa_context_new(pa_threaded_mainloop_get_api(m_loop.get()), "sound test tap"));
            if (!m_context ||
                pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return false;
        }
        if (!waitFor([this] { return pa_context_get_state(m_context.get()) == PA_CONTEXT_READY; }))
            return false;
        {
            Locked lock(*this);
            constexpr pa_sample_spec spec{PA_SAMPLE_S16LE, AudioCd::SampleRate, 2};
            m_stream.reset(pa_stream_new(m_context.get(), "tap", &spec, nullptr));
            if (!m_stream)
                return false;
            pa_stream_set_read_callback(m_stream.get(), onRead, this);
            pa_buffer_attr attr{};
            attr.maxlength = std::uint32_t(-1);
            attr.fragsize = std::uint32_t(pa_usec_to_bytes(FragmentMs * PA_USEC_PER_MSEC, &spec));
            const auto flags =
                pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                  PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_record(m_stream.get(), "zeltrix_test.monitor", &attr, flags) < 0)
                return false;
        }
        return waitFor([this] {
            pa_usec_t now = 0;
            return pa_stream_get_state(m_stream.get()) == PA_STREAM_READY &&
                   pa_stream_get_time(m_stream.get(), &now) == 0 &&
                   m_samples.size() >= AudioCd::SampleRate / 100;
        });
    }

    void stop()
    {
        if (!m_loop)
            return;
        {
            Locked lock(*this);
            m_stream.reset();
            m_context.reset();
        }
        m_loop.reset();
    }

    // The index in samples() of the sample the sink plays now, or -1 when that is not known.
    std::int64_t playingNow()
    {
        Locked lock(*this);
        pa_usec_t now = 0;
        if (!m_stream || pa_stream_get_time(m_stream.get(), &now) < 0)
            return -1;
        return std::int64_t(now * AudioCd::SampleRate / PA_USEC_PER_SEC);
    }

    // How far ahead of what it plays the sink takes sound from its streams (which it then plays
    // whatever they do), in samples, or -1 when the server does not say.
    std::int64_t sinkLatency()
    {
        struct Answer
        {
            bool done = false;
            pa_usec_t latency = 0;
        } answer;
        const auto told = [](pa_context*, const pa_sink_info* info, int last, void* userdata) {
            auto* answer = static_cast<Answer*>(userdata);
            if (info)
                answer->latency = std::max(info->latency, info->configured_latency);
            answer->done = answer->done || last;
        };
        pa_operation* asked = nullptr;
        {
            Locked lock(*this);
            asked =
                pa_context_get_sink_info_by_name(m_context.get(), "zeltrix_test", told, &answer);
            if (!asked)
                return -1;
        }
        const bool answered = waitFor([&answer] { return answer.done; });
        {
            Locked lock(*this); // an answer that never came must not reach `answer` later
            if (pa_operation_get_state(asked) == PA_OPERATION_RUNNING)
                pa_operation_cancel(asked);
            pa_operation_unref(asked);
        }
        if (!answered)
            return -1;
        return std::int64_t(answer.latency * AudioCd::SampleRate / PA_USEC_PER_SEC);
    }

    std::int64_t recorded()
    {
        Locked lock(*this);
        return std::int64_t(m_samples.size());
    }

    std::vector<StereoSample> samples()
    {
        Locked lock(*this);
        return m_samples;
    }

private:
    static constexpr int FragmentMs = 10; // how often the server hands the monitor's sound over

    struct LoopDeleter
    {
        void operator()(pa_threaded_mainloop* loop) const
        {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
        }
    };
    struct ContextDeleter
    {
        void operator()(pa_context* context) const
        {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    };
    struct StreamDeleter
    {
        void operator()(pa_stream* stream) const
        {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    };
    class Locked
    {
    public:
        explicit Locked(MonitorTap& tap) : m_loop(tap.m_loop.get())
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Locked() { pa_threaded_mainloop_unlock(m_loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    template <typename Done> bool waitFor(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            {
                Locked lock(*this);
                if (done())
                    return true;
            }
            QThread::msleep(5);
        }
        return false;
    }

    // On the main loop's thread, locked.
    static void onRead(pa_stream* stream, std::size_t, void* userdata)
    {
        auto* self = static_cast<MonitorTap*>(userdata);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
               bytes > 0) {
            const std::size_t count = bytes / sizeof(StereoSample);
            const auto* first = static_cast<const StereoSample*>(data);
            if (first) // a hole in the monitor's sound is kept as silence, so indices stay times
                self->m_samples.insert(self->m_samples.end(), first, first + count);
            else
                self->m_samples.resize(self->m_samples.size() + count, StereoSample{});
            pa_stream_drop(stream);
        }
    }

    std::unique_ptr<pa_threaded_mainloop, LoopDeleter> m_loop;
    std::unique_ptr<pa_context, ContextDeleter> m_context;
    std::unique_ptr<pa_stream, StreamDeleter> m_stream;
    std::vector<StereoSample> m_samples; // guarded by the main loop's lock
};
