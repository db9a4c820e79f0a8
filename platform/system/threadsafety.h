#pragma once

#include <condition_variable>
#include <mutex>

// clang's thread-safety annotations: a field names the lock that guards it, a function the
// locks it needs, and -Wthread-safety checks every access at compile time. Other compilers
// see nothing.
#if defined(__clang__)
#define SORVELIN_TSA(x) __attribute__((x))
#else
#define SORVELIN_TSA(x)
#endif

#define CAPABILITY(x) SORVELIN_TSA(capability(x))
#define SCOPED_CAPABILITY SORVELIN_TSA(scoped_lockable)
#define GUARDED_BY(x) SORVELIN_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) SORVELIN_TSA(pt_guarded_by(x))
#define REQUIRES(...) SORVELIN_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SORVELIN_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SORVELIN_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SORVELIN_TSA(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) SORVELIN_TSA(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS SORVELIN_TSA(no_thread_safety_analysis)

// A std::mutex that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    // Tells the analysis that the caller holds it (a condition's predicate runs with it held).
    void assertHeld() const ASSERT_CAPABILITY(this) {}
    std::mutex& native() { return m_; }

private:
    std::mutex m_;
};

// Holds a lock for a scope.
template <typename Lockable> class SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Lockable& l) ACQUIRE(l) : l_(l) { l_.lock(); }
    ~ScopedLock() RELEASE() { l_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& l_;
};

// A Mutex held for a scope that a condition variable can wait on, and that can be let go and
// taken again within the scope.
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& m) ACQUIRE(m) : lock_(m.native()) {}
    ~UniqueLock() RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }
    template <typename Predicate> void wait(std::condition_variable& cv, Predicate ready) {
        cv.wait(lock_, ready);
    }
    template <typename Predicate, typename Duration>
    bool waitFor(std::condition_variable& cv, Duration timeout, Predicate ready) {
        return cv.wait_for(lock_, timeout, ready);
    }

private:
    std::unique_lock<std::mutex> lock_;
};
