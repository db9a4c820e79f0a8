#pragma once

#include <cstdint>
#include <optional>
#include <pulse/stream.h>
#include <vector>

// What the listener has heard of one playback stream, in track samples.
//
// The server's interpolated clock says how many of the stream's frames have been heard. Once
// the server runs out of what was written (an underflow) that clock stands still, though the
// sink still plays what it had taken ahead, up to its latency: from then on the time passed
// carries the count on, up to what had been written. Each stretch of the stream holds its
// own part of the track (a repeat writes the start after the end), which maps frames back to
// samples.
class StreamClock {
public:
    // A new stream; its first frame holds this track sample.
    void start(std::int64_t trackSample);
    // No stream.
    void clear();
    // The frames written next hold this track sample.
    void continueAt(std::int64_t trackSample);
    void wrote(std::uint64_t frames);
    // The server has run out of what was written.
    void ranDry(pa_stream* stream, long rate);

    std::uint64_t written() const { return written_; }
    // Nothing has been written since the server ran dry.
    bool dry() const { return dry_; }
    // Frames heard; nothing before the server has told any timing.
    std::optional<std::uint64_t> playedFrames(pa_stream* stream, long rate) const;
    // The track sample heard now, at most maxSample.
    std::optional<std::int64_t> heardSample(pa_stream* stream, long rate, std::int64_t maxSample);

private:
    struct Stretch {
        std::uint64_t streamFrame;
        std::int64_t trackSample;
    };
    std::vector<Stretch> stretches_;
    std::uint64_t written_ = 0;
    bool dry_ = false;
    // The last time the server ran dry: what had been heard and written then, and when.
    struct Tail {
        std::uint64_t heardFrames = 0;
        std::uint64_t writtenFrames = 0;
        pa_usec_t since = 0;
    };
    std::optional<Tail> tail_;
};
