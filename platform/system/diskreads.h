#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads of what the user named (a track, a folder), each on a thread of its own, so that a disk
// that does not answer (a dead network mount) never holds the window. On a disk that answers,
// run() returns only once the read is shown, so the window shows every step in the order it
// always did: it waits with a plain blocking wait (no event loop), 200 ms and for as long after
// as the read keeps working (takes the CPU, or waits for one), 1 s at most. Past that the window
// goes on, showing what it had, and the read is shown from the event loop once it ends.
//
// A newer read, or the owner's end, supersedes a pending one: it is never shown. A read left
// behind keeps its thread until its disk answers; while MaxWaiting of them wait on a disk (no
// read syscall of theirs has finished and no CPU was theirs for half a second) or still work
// after the window's whole wait, a further read is refused. A read on a slow disk that answers
// is not among them.
class DiskReads : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxWaiting = 4;
    // Runs on the read's thread; superseded tells that nobody will see what it reads. What it
    // reaches must be its own (shared with show), as it may outlive the window.
    using Work = std::function<void(const std::atomic<bool>& superseded)>;
    // Runs on the window's thread once work has ended, unless superseded.
    using Show = std::function<void()>;

    explicit DiskReads(QObject* parent);
    ~DiskReads() override;

    // Raises PlatformError(refusal) while MaxWaiting reads wait, after running refused.
    void run(const std::string& refusal, Work work, Show show,
             const std::function<void()>& refused = {});
    bool pending() const { return pending_ != nullptr; }
    // Runs action once no read is pending: now, or right after the pending read (or the one
    // that supersedes it) is shown; not at all when showing it fails.
    void afterPending(std::function<void()> action);
    void dropAfterPending() { afterPending_.clear(); }

    struct Reading;

private:
    void finish(const std::shared_ptr<Reading>& reading);
    bool tooManyWaiting();

    std::shared_ptr<Reading> pending_;
    // Reads started and not known to have ended: the pending one and those left behind.
    std::vector<std::weak_ptr<Reading>> running_;
    std::vector<std::function<void()>> afterPending_;
};
