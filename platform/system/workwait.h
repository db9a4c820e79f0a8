#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>

// What a thread has done so far, as the kernel counts it: its time on a CPU or waiting for one,
// and the reads it has finished. A thread that waits for a disk that does not answer gains
// neither; one on a slow disk that answers finishes reads.
struct ThreadWork {
    std::uint64_t activeNs = 0;
    std::uint64_t reads = 0;
    bool operator==(const ThreadWork& o) const {
        return activeNs == o.activeNs && reads == o.reads;
    }
};
// Nothing where the thread is gone.
std::optional<ThreadWork> workOf(pid_t thread);

// Waits (with lock held on cv's mutex) until done(): for 200 ms, and on in slices of 100 ms
// while thread (0 while it has not run yet, which counts as work) keeps a CPU busy, as a scan
// of a file without a header does; 1 s at most in all, as nothing legitimate takes longer.
enum class WaitEnd {
    Done,
    Waiting,  // the thread waits (on a disk, most likely)
    Overran,  // the thread still worked when the time was up
};
WaitEnd waitWhileWorking(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      const std::function<bool()>& done, const std::function<pid_t()>& thread);
