#pragma once

#include "platform/audio/audiosource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A track decoded ahead, on a thread of its own, into a bounded buffer: whoever plays it only
// copies out, so a disk that stalls holds this thread and nobody else.
//
// One consumer starts the feed, takes audio and restarts the feed at a sample (a seek, a pause,
// a repeat); the thread moves the source there and decodes until the buffer is full or the
// track ends. Until started, the thread leaves the file alone, so a track that is only looked
// at costs no decoding. The buffer is allocated once, here; nothing is allocated per take.
//
// The thread's state is shared with it: the feed may go while the thread is in a read that
// does not return (a dead disk). Such a thread is let go; it ends by itself once the read
// returns and then closes the source.
class DecodeFeed {
public:
    // wake runs on the feed's thread when audio or the end arrives after a take that wanted
    // more: the consumer should take again. It must not wait for the consumer; it is never
    // called once the feed is gone.
    DecodeFeed(std::unique_ptr<AudioSource> source, std::function<void()> wake);
    // Never waits for a read: a thread in one is let go.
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

    struct Shared;

private:
    const long rate_;
    const int channels_;
    const std::size_t frameBytes_;
    const std::int64_t length_;
    std::shared_ptr<Shared> s_;
};
