#pragma once

#include "platform/audio/mp3decoder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A track decoded ahead, on a thread of its own, into a bounded buffer: whoever plays it only
// copies out, so a disk that stalls holds this thread and nobody else.
//
// One consumer starts the feed, takes audio and restarts the feed at a sample (a seek, a pause,
// a repeat); the thread moves the decoder there and decodes until the buffer is full or the
// track ends. Until started, the thread leaves the file alone, so a track that is only looked
// at costs no decoding. The buffer is allocated once, here; nothing is allocated per take.
class DecodeFeed {
public:
    // wake runs on the feed's thread when audio or the end arrives after a take that wanted
    // more: the consumer should take again. It must not wait for the consumer.
    DecodeFeed(std::unique_ptr<Mp3Decoder> decoder, std::function<void()> wake);
    // Waits for the thread, which may be in a read: where that must not hold the caller, call
    // stop() first and, if the thread was reading, destroy the feed once finished().
    ~DecodeFeed();
    DecodeFeed(const DecodeFeed&) = delete;
    DecodeFeed& operator=(const DecodeFeed&) = delete;

    // The track's format and length (fixed at open; safe from any thread).
    long rate() const { return rate_; }
    int channels() const { return channels_; }
    std::size_t frameBytes() const { return frameBytes_; }
    std::int64_t lengthSamples() const { return length_; }

    // Starts decoding from the start of the track, unless started already.
    void start();
    // Drops what is buffered; what follows is decoded from sample on.
    void restart(std::int64_t sample);

    struct Taken {
        std::size_t bytes = 0; // whole frames copied
        bool end = false;      // the track ends after them
        bool clean = true;     // with end: it ended as a track does, not by an error
    };
    // Copies up to bytes of buffered audio into out. Short of bytes (and not at the end), the
    // feed wakes the consumer once more is there.
    Taken take(void* out, std::size_t bytes);

    // Asks the thread to end without waiting for it; returns whether it is in the decoder (a
    // read may take long: finished() tells when it is done); if not, it ends at once. Either
    // way, the file is closed as soon as the thread ends.
    bool stop();
    bool finished() const;

private:
    void run();
    bool wantsWork() const;
    void decodeOnce(std::unique_lock<std::mutex>& lock);
    std::size_t freeBytes() const { return ring_.size() - count_; }

    std::unique_ptr<Mp3Decoder> decoder_; // used by the thread only
    const std::function<void()> wake_;
    const long rate_;
    const int channels_;
    const std::size_t frameBytes_;
    const std::int64_t length_;

    mutable std::mutex mutex_;
    std::condition_variable work_;
    // Guarded by mutex_. The thread decodes into the free part of ring_ without the lock (it
    // is the only writer); a restart bumps generation_, which discards such a decode.
    std::vector<unsigned char> ring_;
    std::size_t readAt_ = 0; // offset of the oldest buffered byte
    std::size_t count_ = 0;  // bytes buffered
    std::uint64_t generation_ = 0;
    bool started_ = false;
    bool inDecoder_ = false; // the thread is in a seek or a read, without the lock
    bool seekPending_ = false;
    std::int64_t seekTarget_ = 0;
    std::int64_t decodedTo_ = 0; // the sample the decoder stands at
    bool ended_ = false;
    bool endedCleanly_ = true;
    int idleReads_ = 0;
    bool wakeWanted_ = false;
    bool quit_ = false;
    bool finished_ = false;

    std::thread thread_; // last: starts once everything above is set
};
