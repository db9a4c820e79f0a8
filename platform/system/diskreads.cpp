#include "platform/system/diskreads.h"

#include "platform/system/error.h"
#include "platform/system/workwait.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// A read counts as waiting on its disk once it has shown no work for this long.
constexpr auto StillFor = std::chrono::milliseconds(500);

} // namespace

// One read, shared by the window and the thread.
struct DiskReads::Reading {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;                   // guarded by mutex
    DiskReads* showTo = nullptr;         // guarded by mutex: set while the window waits no longer
    Work work;                           // the thread's
    Show show;                           // the window's only
    std::atomic<pid_t> thread{0};        // the reading thread's id, for its work
    std::atomic<bool> superseded{false}; // the window's: nothing read is shown any more
    // The thread's work when last seen to change, and when: first the thread's own, as it
    // starts, then the window's (all under mutex).
    ThreadWork seen;
    std::chrono::steady_clock::time_point seenAt = std::chrono::steady_clock::now();
    bool started = false;
    bool overran = false; // still working when the window stopped waiting: it counts as waiting

    void supersede() {
        superseded = true;
        std::lock_guard<std::mutex> lock(mutex);
        showTo = nullptr;
    }

    // Notes what the thread has done now, and when it last changed.
    void look() {
        if (const std::optional<ThreadWork> now = workOf(thread); now && !(*now == seen)) {
            seen = *now;
            seenAt = std::chrono::steady_clock::now();
        }
    }

    // Whether the read waits on its disk: not ended, and no work for StillFor.
    bool waitsOnDisk() {
        std::lock_guard<std::mutex> lock(mutex);
        if (done || !started)
            return false;
        if (overran)
            return true;
        const std::optional<ThreadWork> now = workOf(thread);
        const auto at = std::chrono::steady_clock::now();
        if (!now || !(*now == seen)) {
            if (now)
                seen = *now;
            seenAt = at;
            return false;
        }
        return at - seenAt >= StillFor;
    }

    void runOnThread() {
        thread = ::gettid();
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = workOf(thread).value_or(ThreadWork());
            seenAt = std::chrono::steady_clock::now();
            started = true;
        }
        work(superseded);
        work = nullptr; // what it held goes with the thread
    }
};

DiskReads::DiskReads(QObject* parent) : QObject(parent) {}

// A pending read is let go: it shows nothing when it ends.
DiskReads::~DiskReads() {
    if (pending_)
        pending_->supersede();
}

bool DiskReads::tooManyWaiting() {
    int waiting = 0;
    std::vector<std::weak_ptr<Reading>> still;
    for (const std::weak_ptr<Reading>& weak : running_) {
        const std::shared_ptr<Reading> reading = weak.lock();
        if (!reading)
            continue; // its thread has ended
        still.push_back(weak);
        if (reading->waitsOnDisk())
            ++waiting;
    }
    running_.swap(still);
    return waiting >= MaxWaiting;
}

void DiskReads::run(const std::string& refusal, Work work, Show show,
                    const std::function<void()>& refused) {
    if (tooManyWaiting()) {
        if (refused)
            refused();
        throw PlatformError(refusal);
    }
    // A newer read supersedes the pending one.
    if (pending_)
        pending_->supersede();
    pending_.reset();

    auto reading = std::make_shared<Reading>();
    reading->work = std::move(work);
    reading->show = std::move(show);
    running_.push_back(reading);
    std::thread([reading] {
        pthread_setname_np(pthread_self(), "loader");
        reading->runOnThread();
        Show unseen; // what a superseded read holds (an open track) is let go here, not by the
                     // window
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->done = true;
        reading->ended.notify_all();
        if (reading->superseded)
            unseen = std::move(reading->show);
        else if (DiskReads* to = reading->showTo) // posted while the window is there to take it
            QMetaObject::invokeMethod(
                to, [to, reading] { to->finish(reading); }, Qt::QueuedConnection);
    }).detach();

    std::unique_lock<std::mutex> lock(reading->mutex);
    const WaitEnd end = waitWhileWorking(
        lock, reading->ended, [&] { return reading->done; },
        [&] { return pid_t(reading->thread); });
    if (end != WaitEnd::Done) {
        // From here on, the read counts as waiting on its disk while it does no more than now,
        // and at once when it kept a CPU busy for all the window's wait (a hostile file).
        reading->look();
        reading->overran = end == WaitEnd::Overran;
        reading->showTo = this;
        pending_ = reading;
        return;
    }
    lock.unlock();
    pending_ = reading;
    finish(reading);
}

void DiskReads::finish(const std::shared_ptr<Reading>& reading) {
    if (reading != pending_)
        return; // superseded
    pending_.reset();
    std::vector<std::function<void()>> after;
    after.swap(afterPending_);
    Show show = std::move(reading->show);
    show();
    for (const auto& action : after)
        action();
}

void DiskReads::afterPending(std::function<void()> action) {
    if (!pending_) {
        action();
        return;
    }
    afterPending_.push_back(std::move(action));
}
