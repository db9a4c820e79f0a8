#include "playback/trackload.h"

#include "platform/audio/mp3decoder.h"
#include "platform/system/error.h"
#include "platform/system/filestream.h"
#include "tags/showtaginfo.h"

#include <QFile>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto FirstWait = 200ms;
// After the first wait, the window waits on in slices while the read is this busy on a CPU (or
// waiting for one): a whole-file scan that works, not a disk that does not answer.
constexpr auto Slice = 100ms;
constexpr std::uint64_t WorkingNsPerSlice = 10'000'000;

// The time a thread has spent on a CPU or waiting for one, in ns (/proc's schedstat); nothing
// where it is gone. A thread that waits for a disk gains neither; a busy machine's wait for a
// CPU counts as work.
std::optional<std::uint64_t> activeTimeOf(pid_t thread) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/task/%d/schedstat", int(thread));
    std::FILE* f = std::fopen(name, "re");
    if (!f)
        return std::nullopt;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(f, "%llu %llu", &running, &waiting) == 2;
    std::fclose(f);
    return read ? std::optional<std::uint64_t>(running + waiting) : std::nullopt;
}

} // namespace

TrackRead::TrackRead() = default;
TrackRead::~TrackRead() = default;
TrackRead::TrackRead(TrackRead&&) noexcept = default;
TrackRead& TrackRead::operator=(TrackRead&&) noexcept = default;

// One read, shared by the window and the thread. [R] marks what the thread writes before it
// sets done; the window reads those only once done is set.
struct TrackLoads::Reading {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;                   // guarded by mutex
    TrackLoads* showTo = nullptr;        // guarded by mutex: set while the window waits no longer
    Show show;                           // the window's only
    TrackRead result;                    // [R]
    std::atomic<pid_t> thread{0};        // [R] the reading thread's id, for its CPU time
    std::atomic<bool> superseded{false}; // the window's: nothing read is shown any more

    void supersede() {
        superseded = true;
        std::lock_guard<std::mutex> lock(mutex);
        showTo = nullptr;
    }

    void read(const QByteArray& path);
};

void TrackLoads::Reading::read(const QByteArray& path) {
    thread = ::gettid();
    result.path = path;
    result.exists = fileExists(path);
    if (!result.exists)
        return;
    try {
        result.tags = ReadTagInfo(path);
    } catch (...) {
        result.tagError = std::current_exception();
        return;
    }
    if (superseded)
        return; // not opened for nobody: a file without a header is read whole
    try {
        result.decoder = std::make_unique<Mp3Decoder>(path);
    } catch (...) {
        result.openError = std::current_exception();
    }
}

TrackLoads::TrackLoads(QObject* parent) : QObject(parent) {}

// A pending read is let go: it shows nothing when it ends.
TrackLoads::~TrackLoads() {
    if (pending_)
        pending_->supersede();
}

void TrackLoads::load(const QByteArray& path, Show show) {
    if (*running_ >= MaxWaiting)
        throw PlatformError("Cannot load \"" + QFile::decodeName(path).toStdString() +
                            "\": its disk does not answer");
    // A newer load supersedes the pending one.
    if (pending_)
        pending_->supersede();
    pending_.reset();

    auto reading = std::make_shared<Reading>();
    reading->show = std::move(show);
    ++*running_;
    std::thread([reading, path, running = running_] {
        pthread_setname_np(pthread_self(), "loader");
        reading->read(path);
        --*running;
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->done = true;
        reading->ended.notify_all();
        if (TrackLoads* to = reading->showTo) // posted while the window is there to take it
            QMetaObject::invokeMethod(
                to, [to, reading] { to->finish(reading); }, Qt::QueuedConnection);
    }).detach();

    // The first wait's last slice already tells whether the read works or waits.
    std::unique_lock<std::mutex> lock(reading->mutex);
    const auto ended = [&] { return reading->done; };
    bool done = reading->ended.wait_for(lock, FirstWait - Slice, ended);
    // A thread that has not run yet (no id) waits for a CPU: that counts as work too.
    const auto active = [&] { return reading->thread ? activeTimeOf(reading->thread) : 0; };
    std::optional<std::uint64_t> last = active();
    while (!done && last) {
        done = reading->ended.wait_for(lock, Slice, ended);
        const std::optional<std::uint64_t> now = active();
        if (done || !now || (*now != 0 && *now < *last + WorkingNsPerSlice))
            break; // done, or waiting rather than working: the disk does not answer
        last = now;
    }
    if (!done) {
        reading->showTo = this;
        pending_ = reading;
        return;
    }
    lock.unlock();
    pending_ = reading;
    finish(reading);
}

void TrackLoads::finish(const std::shared_ptr<Reading>& reading) {
    if (reading != pending_)
        return; // superseded
    pending_.reset();
    std::vector<std::function<void()>> after;
    after.swap(afterLoad_);
    reading->show(reading->result);
    for (const auto& action : after)
        action();
}

void TrackLoads::afterLoad(std::function<void()> action) {
    if (!pending_) {
        action();
        return;
    }
    afterLoad_.push_back(std::move(action));
}
