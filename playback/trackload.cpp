#include "playback/trackload.h"

#include "platform/audio/mp3decoder.h"
#include "platform/system/error.h"
#include "platform/system/filestream.h"
#include "platform/system/uniquefd.h"
#include "platform/system/workwait.h"
#include "tags/showtaginfo.h"

#include <QFile>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A read counts as waiting on its disk once it has shown no work for this long.
constexpr auto StillFor = std::chrono::milliseconds(500);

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
    std::atomic<pid_t> thread{0};        // [R] the reading thread's id, for its work
    std::atomic<bool> superseded{false}; // the window's: nothing read is shown any more
    // The thread's work when last seen to change, and when: first the thread's own, as it
    // starts (under mutex), then the window's.
    ThreadWork seen;
    std::chrono::steady_clock::time_point seenAt = std::chrono::steady_clock::now();
    bool started = false; // guarded by mutex

    void supersede() {
        superseded = true;
        std::lock_guard<std::mutex> lock(mutex);
        showTo = nullptr;
    }

    // Whether the read waits on its disk: not ended, and no work for StillFor.
    bool waitsOnDisk() {
        std::lock_guard<std::mutex> lock(mutex);
        if (done || !started)
            return false;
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

    void read(const QByteArray& path);
};

// One open gives everything: whether the file is there, its tags and picture, the decoder.
void TrackLoads::Reading::read(const QByteArray& path) {
    thread = ::gettid();
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen = workOf(thread).value_or(ThreadWork());
        seenAt = std::chrono::steady_clock::now();
        started = true;
    }
    result.path = path;
    // O_NONBLOCK: a FIFO in place of a file must not hang the open.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    const int err = !fd.valid() ? errno : ::fstat(fd.get(), &st) != 0 ? errno : 0;
    if (err == ENOENT || err == ENOTDIR)
        return; // "does not exist!"
    if (err != 0) { // the file-open error box, as a read of the tag that cannot open it gives
        result.exists = true;
        result.tagError = std::make_exception_ptr(PlatformError(
            "Cannot open file \"" + QFile::decodeName(expandedPath(path)).toStdString() + "\". " +
            std::strerror(err)));
        return;
    }
    if (!S_ISREG(st.st_mode))
        return; // a folder or a FIFO is no track: "does not exist!", as ever
    result.exists = true;
    // A regular file never blocks; plain blocking reads keep the readers simple.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    try {
        TrackTags tags = ReadTrackTags(fd.get(), true);
        result.tags = std::move(tags.info);
        result.picture = std::move(tags.picture);
    } catch (...) {
        result.tagError = std::current_exception();
        return;
    }
    if (superseded)
        return; // not opened for nobody: a file without a header is read whole
    try {
        result.decoder = std::make_unique<Mp3Decoder>(std::move(fd), path);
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

bool TrackLoads::tooManyWaiting() {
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

void TrackLoads::load(const QByteArray& path, Show show) {
    if (tooManyWaiting())
        throw PlatformError("Cannot load \"" + QFile::decodeName(path).toStdString() +
                            "\": its disk does not answer");
    // A newer load supersedes the pending one.
    if (pending_)
        pending_->supersede();
    pending_.reset();

    auto reading = std::make_shared<Reading>();
    reading->show = std::move(show);
    running_.push_back(reading);
    std::thread([reading, path] {
        pthread_setname_np(pthread_self(), "loader");
        reading->read(path);
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->done = true;
        reading->ended.notify_all();
        if (TrackLoads* to = reading->showTo) // posted while the window is there to take it
            QMetaObject::invokeMethod(
                to, [to, reading] { to->finish(reading); }, Qt::QueuedConnection);
    }).detach();

    std::unique_lock<std::mutex> lock(reading->mutex);
    const bool done = waitWhileWorking(
        lock, reading->ended, [&] { return reading->done; }, [&] { return pid_t(reading->thread); });
    if (!done) {
        // From here on, the read counts as waiting on its disk while it does no more than now.
        if (const std::optional<ThreadWork> now = workOf(reading->thread)) {
            reading->seen = *now;
            reading->seenAt = std::chrono::steady_clock::now();
        }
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
