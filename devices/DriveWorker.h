// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The thread a driver talks to its drive from, for the driver's whole life: jobs in the order
// they come, a look at the drive about once a second, and the owner's own work in between.
//
// A drive command may take seconds, and the window must not wait for one: the owner's state
// derives from this class and is shared with the thread, so end() returns at once. A thread
// inside a slow command finishes it, lets go of the drive (release()) and frees the state by
// itself; the end of the process waits a few seconds for such threads, so a drive still gets its
// speed back and nothing is left behind.
class DriveWorker
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~DriveWorker() = default;

    // Makes a T and runs it on a thread of its own, which keeps it until it ends.
    template <typename T, typename... Args> static std::shared_ptr<T> launch(Args&&... args)
    {
        auto worker = std::make_shared<T>(std::forward<Args>(args)...);
        startThread(worker);
        return worker;
    }
    // Jobs not begun are dropped and the work under way is cancelled; once this returns,
    // nothing more reaches the owner (tellOwner()). Never waits for the drive.
    void end();
    // Waits at most `patience` for every drive thread of the process to have ended, as the end
    // of the process does; a test does before it changes the drive under them.
    static bool waitForAllToEnd(std::chrono::milliseconds patience);

    void post(std::function<void()> job);
    void wake(); // work() may have something to do again
    void lookSoon();
    // Waits at most `patience` for the first look: a drive that answers quickly shows its disc
    // to the window's first question.
    bool waitForFirstLook(std::chrono::milliseconds patience);
    // The work under way is no longer wanted: a source checks cancelFlag() between its commands.
    void cancelWork() { m_cancel = true; }
    const std::atomic<bool>& cancelFlag() const { return m_cancel; }

protected:
    // On the thread: about once a second, and after lookSoon().
    virtual void look() = 0;
    // On the thread, while no job waits and no look is due: a piece of the owner's own work.
    // Returns when it wants to run again: at once (a past time) after it did something, or
    // Clock::time_point::max() to wait for wake().
    virtual Clock::time_point work() { return Clock::time_point::max(); }
    // On the thread as it ends, so that whoever frees the state last never talks to the drive.
    virtual void release() {}

    // A look now, from the thread, which puts the next one off by a second.
    void lookNow();
    // Clears the cancel flag before a new piece of work; false once the worker is ending.
    bool beginWork();
    // Runs `tell`, which may reach into the owner, unless the owner has ended the worker.
    template <typename Tell> void tellOwner(Tell&& tell)
    {
        std::lock_guard lock(m_ownerGate);
        if (!m_ending)
            tell();
    }

private:
    static void startThread(std::shared_ptr<DriveWorker> worker);
    void run();
    template <typename Change> void poke(Change&& change);

    std::mutex m_ownerGate; // held while the thread tells the owner something
    std::mutex m_mutex;     // guards what follows
    std::condition_variable m_wake;
    std::condition_variable m_looked;
    std::deque<std::function<void()>> m_jobs;
    Clock::time_point m_nextLook = Clock::now() + std::chrono::seconds(1);
    bool m_poked = false;
    bool m_lookedOnce = false;
    std::atomic<bool> m_ending = false;
    std::atomic<bool> m_cancel = false;
};
