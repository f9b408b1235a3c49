// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveWorker.h"

#include "devices/CdioLog.h"
#include "devices/DevicesLog.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

constexpr auto kLookEvery = std::chrono::seconds(1);
// A failing read is cut short after 1.5 s and the first read of a damage after 10 s; most of a
// drive's slow commands end well within this, and the window has gone by then.
constexpr auto kExitPatience = std::chrono::seconds(5);

struct Running
{
    std::mutex mutex;
    std::condition_variable ended;
    int threads = 0;
};

// Never freed: a thread that outlasts the wait at exit still counts itself out.
Running& running()
{
    static Running* const all = [] {
        // Made first, so they are destroyed only after the wait.
        lcDevices();
        lcCdio();
        std::atexit([] { DriveWorker::waitForAllToEnd(kExitPatience); });
        return new Running;
    }();
    return *all;
}

} // namespace

void DriveWorker::startThread(std::shared_ptr<DriveWorker> worker)
{
    Running& all = running();
    {
        std::lock_guard lock(all.mutex);
        ++all.threads;
    }
    std::thread([worker = std::move(worker), &all]() mutable {
        worker->run();
        worker.reset(); // the state may go here, before the process's wait is told
        std::lock_guard lock(all.mutex);
        --all.threads;
        all.ended.notify_all();
    }).detach();
}

bool DriveWorker::waitForAllToEnd(std::chrono::milliseconds patience)
{
    Running& all = running();
    std::unique_lock lock(all.mutex);
    return all.ended.wait_for(lock, patience, [&] { return all.threads == 0; });
}

void DriveWorker::end()
{
    // A word to the owner under way ends first; none follows.
    std::lock_guard gate(m_ownerGate);
    poke([this] { m_ending = true; });
    m_cancel = true; // after: beginWork() clears it before it looks at m_ending
}

// Under the lock, so that a thread about to wait sees the change, or is woken.
template <typename Change> void DriveWorker::poke(Change&& change)
{
    std::lock_guard lock(m_mutex);
    change();
    m_poked = true;
    m_wake.notify_all();
}

void DriveWorker::post(std::function<void()> job)
{
    poke([&] { m_jobs.push_back(std::move(job)); });
}

void DriveWorker::wake()
{
    poke([] {});
}

void DriveWorker::lookSoon()
{
    poke([this] { m_nextLook = Clock::now(); });
}

bool DriveWorker::waitForFirstLook(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    return m_looked.wait_for(lock, patience, [this] { return m_lookedOnce; });
}

void DriveWorker::lookNow()
{
    look();
    std::lock_guard lock(m_mutex);
    m_nextLook = Clock::now() + kLookEvery;
    m_lookedOnce = true;
    m_looked.notify_all();
}

bool DriveWorker::beginWork()
{
    m_cancel = false;
    // Read after the flag was cleared: an end() in between leaves it set.
    return !m_ending;
}

void DriveWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            continue;
        }
        if (Clock::now() >= m_nextLook) {
            lock.unlock();
            lookNow();
            lock.lock();
            continue;
        }
        m_poked = false;
        lock.unlock();
        const Clock::time_point next = work();
        lock.lock();
        if (next > Clock::now())
            m_wake.wait_until(lock, std::min(next, m_nextLook),
                              [this] { return m_ending || m_poked; });
    }
    if (!m_jobs.empty())
        qCDebug(lcDevices) << "A drive thread ends with" << m_jobs.size() << "jobs not begun";
    m_jobs.clear();
    lock.unlock();
    release();
}
