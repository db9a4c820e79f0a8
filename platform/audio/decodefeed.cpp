#include "platform/audio/decodefeed.h"

#include "platform/system/threadsafety.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t MaxDecodeBytes = 32 * 1024; // one decode call's share, a few frames
constexpr std::int64_t MaxFrameSamples = 1152;    // samples of one MPEG audio frame, at most
constexpr int MaxIdleReads = 16; // reads that give nothing before the source counts as stuck

} // namespace

// What the feed and its thread share. [T] marks what only the thread touches.
struct DecodeFeed::Shared {
    Shared(std::unique_ptr<AudioSource> s, std::function<void()> w, std::size_t ringBytes)
        : source(std::move(s)), wake(std::move(w)), ring(ringBytes) {}

    std::unique_ptr<AudioSource> source; // [T]
    const std::size_t frameBytes = source->frameBytes();
    const std::int64_t length = source->lengthSamples();

    Mutex mutex;
    std::condition_variable work;
    std::function<void()> wake GUARDED_BY(mutex); // emptied when the feed goes
    // The thread decodes into the free part of ring without the lock (it is the only writer);
    // a restart bumps generation, which discards such a decode.
    std::vector<unsigned char> ring;
    std::size_t readAt GUARDED_BY(mutex) = 0; // offset of the oldest buffered byte
    std::size_t count GUARDED_BY(mutex) = 0;  // bytes buffered
    std::uint64_t generation GUARDED_BY(mutex) = 0;
    bool started GUARDED_BY(mutex) = false;
    bool seekPending GUARDED_BY(mutex) = false;
    std::int64_t seekTarget GUARDED_BY(mutex) = 0;
    std::int64_t decodedTo GUARDED_BY(mutex) = 0; // the sample the source stands at
    bool ended GUARDED_BY(mutex) = false;
    bool endedCleanly GUARDED_BY(mutex) = true;
    int idleReads GUARDED_BY(mutex) = 0;
    bool wakeWanted GUARDED_BY(mutex) = false;
    bool quit GUARDED_BY(mutex) = false;

    std::size_t freeBytes() const REQUIRES(mutex) { return ring.size() - count; }
    // Whether the thread has something to do: a seek, or room for a useful piece of audio.
    bool wantsWork() const REQUIRES(mutex) {
        return quit || (started && (seekPending || (!ended && freeBytes() >= ring.size() / 4)));
    }
    void run();
    void decodeOnce() REQUIRES(mutex);
};

DecodeFeed::DecodeFeed(std::unique_ptr<AudioSource> source, std::function<void()> wake)
    : rate_(source->rate()), channels_(source->channels()), frameBytes_(source->frameBytes()),
      length_(source->lengthSamples()),
      // About a second of audio, in whole frames.
      s_(std::make_shared<Shared>(std::move(source), std::move(wake),
                                  static_cast<std::size_t>(std::max(rate_, 8000L)) * frameBytes_)) {
    std::thread([s = s_] { s->run(); }).detach();
}

DecodeFeed::~DecodeFeed() {
    {
        ScopedLock<Mutex> lock(s_->mutex);
        s_->quit = true;
        s_->wake = nullptr; // the consumer is going: a read that returns late wakes nobody
    }
    s_->work.notify_one();
}

void DecodeFeed::start() {
    {
        ScopedLock<Mutex> lock(s_->mutex);
        s_->started = true;
    }
    s_->work.notify_one();
}

void DecodeFeed::restart(std::int64_t sample) {
    {
        ScopedLock<Mutex> lock(s_->mutex);
        s_->started = true;
        ++s_->generation;
        s_->readAt = s_->count = 0;
        s_->seekPending = true;
        s_->seekTarget = sample;
        s_->ended = false;
        s_->endedCleanly = true;
    }
    s_->work.notify_one();
}

DecodeFeed::Taken DecodeFeed::take(void* out, std::size_t bytes) {
    Shared& s = *s_;
    Taken taken;
    bool refill = false;
    {
        ScopedLock<Mutex> lock(s.mutex);
        bytes -= bytes % frameBytes_;
        auto* to = static_cast<unsigned char*>(out);
        while (taken.bytes < bytes && s.count > 0) {
            const std::size_t n =
                std::min({bytes - taken.bytes, s.count, s.ring.size() - s.readAt});
            std::memcpy(to + taken.bytes, s.ring.data() + s.readAt, n);
            taken.bytes += n;
            s.readAt = (s.readAt + n) % s.ring.size();
            s.count -= n;
        }
        taken.end = s.count == 0 && s.ended; // set only by a decode, never with a seek pending
        taken.clean = s.endedCleanly;
        s.wakeWanted = taken.bytes < bytes && !taken.end;
        refill = s.wantsWork();
    }
    if (refill)
        s.work.notify_one();
    return taken;
}

void DecodeFeed::Shared::run() {
    pthread_setname_np(pthread_self(), "decoder");
    UniqueLock lock(mutex);
    while (true) {
        lock.wait(work, [this] {
            mutex.assertHeld();
            return wantsWork();
        });
        if (quit)
            break;
        if (seekPending) {
            const std::uint64_t at = generation;
            const std::int64_t target = seekTarget;
            lock.unlock();
            source->seek(target);
            lock.lock();
            if (at != generation)
                continue; // restarted again meanwhile
            seekPending = false;
            decodedTo = target;
            idleReads = 0;
            continue;
        }
        decodeOnce();
    }
    lock.unlock();
    source.reset(); // closes the file
}

// Decodes one piece into the ring's free space, with the lock released during the decode.
void DecodeFeed::Shared::decodeOnce() {
    const std::uint64_t at = generation;
    const std::size_t writeAt = (readAt + count) % ring.size();
    const std::size_t room = std::min({freeBytes(), ring.size() - writeAt, MaxDecodeBytes});
    unsigned char* into = ring.data() + writeAt;
    mutex.unlock();
    std::size_t done = 0;
    const AudioSource::Read r = source->read(into, room, &done);
    mutex.lock();
    if (at != generation || quit)
        return; // restarted meanwhile: this audio belongs to the old position
    count += done;
    decodedTo += static_cast<std::int64_t>(done / frameBytes);
    if (r == AudioSource::Read::Done) {
        ended = true;
    } else if (r == AudioSource::Read::Error) {
        // A damaged last frame (a cut download) fails after all of the track's audio: that
        // is its end. An error before it is a failure.
        ended = true;
        endedCleanly = decodedTo + MaxFrameSamples >= length;
    } else if (done == 0 && ++idleReads > MaxIdleReads) {
        ended = true;
        endedCleanly = false;
    } else if (done > 0) {
        idleReads = 0;
    }
    // Woken under the lock, so that the feed cannot go (and its consumer with it) meanwhile.
    if (wakeWanted && (done > 0 || ended) && wake) {
        wakeWanted = false;
        wake();
    }
}
