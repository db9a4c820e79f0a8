/*
 * Tells a thread that works from one that is stuck by how its kernel counters grow. workOf reads
 * them from /proc, and waitWhileWorking samples them after each slice spent on the condition
 * variable, giving up when the gain is too small or the time is over.
 */
#include "platform/system/workwait.h"

#include <cstdio>
#include <string_view>

namespace {

using namespace std::chrono_literals;

constexpr auto FirstWait = 200ms;
constexpr auto Slice = 100ms;
constexpr auto MostInAll = 1000ms;
// 10 ms of activity in a slice of 100 ms is the least that counts as working.
constexpr std::uint64_t WorkingNsPerSlice = 10'000'000;

} // namespace

std::optional<ThreadWork> workOf(pid_t thread) {
    char name[64];
    ThreadWork work;
    std::snprintf(name, sizeof name, "/proc/self/task/%d/schedstat", int(thread));
    std::FILE* f = std::fopen(name, "re");
    if (!f)
        return std::nullopt;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(f, "%llu %llu", &running, &waiting) == 2;
    std::fclose(f);
    if (!read)
        return std::nullopt;
    work.activeNs = running + waiting;
    std::snprintf(name, sizeof name, "/proc/self/task/%d/io", int(thread));
    // The reads are optional: if this file cannot be opened they stay 0 and the times are still
    // returned.
    if ((f = std::fopen(name, "re"))) {
        char key[32];
        unsigned long long value = 0;
        while (std::fscanf(f, "%31s %llu", key, &value) == 2) {
            if (std::string_view(key) == "syscr:")
                work.reads = value;
        }
        std::fclose(f);
    }
    return work;
}

WaitEnd waitWhileWorking(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         const std::function<bool()>& done,
                         const std::function<pid_t()>& thread) {
    const auto until = std::chrono::steady_clock::now() + MostInAll;
    // The first wait's last slice already tells whether the read works or waits.
    if (cv.wait_for(lock, FirstWait - Slice, done))
        return WaitEnd::Done;
    const auto active = [&]() -> std::optional<std::uint64_t> {
        const pid_t id = thread();
        // 0 passes the test in the loop, so a thread yet to start is waited for until the time is
        // up.
        if (id == 0)
            return 0;
        const std::optional<ThreadWork> w = workOf(id);
        return w ? std::optional<std::uint64_t>(w->activeNs) : std::nullopt;
    };
    // done() is asked once more before giving up, so that a result already there wins.
    const auto ended = [&](WaitEnd otherwise) { return done() ? WaitEnd::Done : otherwise; };
    std::optional<std::uint64_t> last = active();
    while (last) {
        if (cv.wait_for(lock, Slice, done))
            return WaitEnd::Done;
        const std::optional<std::uint64_t> now = active();
        // From 50 ms of activity to 62 ms is a gain of 12 ms and the wait goes on; to 55 ms it is
        // only 5 ms, and the wait ends.
        if (!now || (*now != 0 && *now < *last + WorkingNsPerSlice))
            return ended(WaitEnd::Waiting);
        if (std::chrono::steady_clock::now() >= until)
            return ended(WaitEnd::Overran);
        last = now;
    }
    return ended(WaitEnd::Waiting);
}
