#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What the listener has heard of one playback stream, in track samples, from two numbers: the
// server's clock of the stream (µs heard, when it tells one) and the time now (µs, any
// monotonic clock).
//
// The server's interpolated clock says how many of the stream's frames have been heard. Once
// the server runs out of what was written (an underflow) that clock stands still, though the
// sink still plays what it had taken ahead, up to its latency: from then on the time passed
// carries the count on, up to what had been written. When the server stops telling (it has
// gone away), the count goes on from its last reading in the same way. Each stretch of the
// stream holds its own part of the track (a repeat writes the start after the end), which
// maps frames back to samples.
class StreamClock {
public:
    // A new stream of rate frames a second; its first frame holds this track sample.
    void start(std::int64_t trackSample, long rate);
    // No stream.
    void clear();
    // The frames written next hold this track sample.
    void continueAt(std::int64_t trackSample);
    // The stream was flushed: all that was written is done with, unheard or not, and what is
    // written next, the first heard, holds this track sample.
    void flushed(std::int64_t trackSample);
    // The stream stood corked for usec: the counts that go on with the time leave it out.
    void held(std::uint64_t usec);
    void wrote(std::uint64_t frames);
    // The server has run out of what was written.
    void ranDry(std::optional<std::uint64_t> serverUsec, std::uint64_t nowUsec);

    std::uint64_t written() const { return written_; }
    // Nothing has been written since the server ran dry.
    bool dry() const { return dry_; }
    // Frames heard, at most those written; nothing before the server has told any timing.
    std::optional<std::uint64_t> playedFrames(std::optional<std::uint64_t> serverUsec,
                                              std::uint64_t nowUsec);
    // The track sample heard now, at most maxSample.
    std::optional<std::int64_t> heardSample(std::optional<std::uint64_t> serverUsec,
                                            std::uint64_t nowUsec, std::int64_t maxSample);

private:
    std::uint64_t framesIn(std::uint64_t usec) const;

    struct Stretch {
        std::uint64_t streamFrame;
        std::int64_t trackSample;
    };
    std::vector<Stretch> stretches_;
    long rate_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t flushedAt_ = 0; // frames written before the last flush: never heard again
    bool dry_ = false;
    // A count that goes on with the time: the last time the server ran dry, or its last
    // reading before it stopped telling. What had been heard then, and when.
    struct Since {
        std::uint64_t heardFrames = 0;
        std::uint64_t atUsec = 0;
    };
    std::optional<Since> tail_; // the last underflow; counts up to what was written then
    std::uint64_t tailWritten_ = 0;
    std::optional<Since> reading_; // the server's last reading
};
