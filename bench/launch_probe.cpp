// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program and times, from its exec, when its first window is painted on the X display
// and when its first sound reaches a sound-server source (a sink's monitor). It watches by
// events, not by polling, so it takes no processor time from the program it measures.
//   launch_probe [--window] [--sound SOURCE] [--timeout MS] -- PROGRAM [ARGS...]
// Prints "pid=N map_ms=M window_ms=X window_cpu_ms=C sound_ms=Y" (map_ms: the window mapped,
// not yet painted; window_cpu_ms: the processor time the program had used by its first paint;
// "-" for what was not asked or did not come) and leaves
// the program running in a process group of its own.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct XcbCloser
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct SimpleCloser
{
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

double msSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

std::string figure(bool asked, double ms)
{
    if (!asked || ms < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// Any sample above this counts as sound: the sink is otherwise fed digital silence.
constexpr int kSoundThreshold = 64;

// Processor time so far of all the process's threads, in ms.
double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (FILE* stat =
                    std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long ns = 0;
                if (std::fscanf(stat, "%llu", &ns) == 1)
                    total += double(ns) / 1e6;
                std::fclose(stat);
            }
        }
        closedir(dir);
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    bool window = false;
    const char* soundSource = nullptr;
    int timeoutMs = 15000;
    int arg = 1;
    for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
        if (std::strcmp(argv[arg], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[arg], "--sound") == 0 && arg + 1 < argc)
            soundSource = argv[++arg];
        else if (std::strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc)
            timeoutMs = std::atoi(argv[++arg]);
    }
    if (arg + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--window] [--sound SOURCE] [--timeout MS] -- PROGRAM...\n",
                     argv[0]);
        return 2;
    }
    char** program = argv + arg + 1;

    std::unique_ptr<xcb_connection_t, XcbCloser> x;
    if (window) {
        x.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(x.get())) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.get(), root, XCB_CW_EVENT_MASK, &mask);
        free(xcb_damage_query_version_reply(
            x.get(),
            xcb_damage_query_version(x.get(), XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    }

    std::unique_ptr<pa_simple, SimpleCloser> recorder;
    if (soundSource) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = 441 * 4 / 2; // 5 ms
        int error = 0;
        recorder.reset(pa_simple_new(nullptr, "launch_probe", PA_STREAM_RECORD, soundSource,
                                     "first sound", &spec, nullptr, &attr, &error));
        if (!recorder) {
            std::fprintf(stderr, "cannot record %s: %s\n", soundSource, pa_strerror(error));
            return 1;
        }
        // Whatever the monitor held before the program started is not its sound.
        pa_simple_flush(recorder.get(), nullptr);
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program[0], &files, &attributes, program, environ) != 0) {
        std::perror(program[0]);
        return 1;
    }

    std::atomic<double> soundMs{-1};
    std::thread listener;
    if (recorder) {
        listener = std::thread([&] {
            std::vector<std::int16_t> samples(441 / 2 * 2);
            while (pa_simple_read(recorder.get(), samples.data(), samples.size() * 2, nullptr) >=
                   0) {
                for (std::int16_t sample : samples) {
                    if (std::abs(int(sample)) > kSoundThreshold) {
                        soundMs = msSince(start, Clock::now());
                        return;
                    }
                }
            }
        });
    }

    double mapMs = -1;
    double windowMs = -1;
    double windowCpuMs = -1;
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    const std::uint8_t damageEvent =
        x ? xcb_get_extension_data(x.get(), &xcb_damage_id)->first_event : 0;
    while (Clock::now() < deadline && ((window && windowMs < 0) || (recorder && soundMs < 0))) {
        if (!x || windowMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd fd{xcb_get_file_descriptor(x.get()), POLLIN, 0};
        poll(&fd, 1, 5);
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                // Watched from its creation, so that its first paint cannot slip by.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(x.get(), xcb_generate_id(x.get()), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(x.get());
            } else if (type == XCB_MAP_NOTIFY && mapMs < 0) {
                mapMs = msSince(start, Clock::now());
            } else if (type == damageEvent + XCB_DAMAGE_NOTIFY && windowMs < 0) {
                windowMs = msSince(start, Clock::now());
                windowCpuMs = cpuMs(pid);
            }
            free(event);
        }
    }

    std::printf("pid=%d map_ms=%s window_ms=%s window_cpu_ms=%s sound_ms=%s\n", int(pid),
                figure(window, mapMs).c_str(), figure(window, windowMs).c_str(),
                figure(window, windowCpuMs).c_str(), figure(recorder != nullptr, soundMs).c_str());
    std::fflush(stdout);
    // The listener may still be blocked in a read: leave without waiting for it.
    _exit(0);
}
