#pragma once

#include <cstddef>
#include <cstdint>

// Decoded audio as the feed reads it: interleaved 16-bit frames of a fixed format and length,
// read in order from any sample. Used by one thread at a time.
class AudioSource {
public:
    enum class Read { Ok, Done, Error };

    virtual ~AudioSource() = default;

    virtual long rate() const = 0;
    virtual int channels() const = 0;
    std::size_t frameBytes() const { return static_cast<std::size_t>(channels()) * 2; }
    virtual std::int64_t lengthSamples() const = 0;

    // Decodes into buffer (whole frames only); done receives the bytes written.
    virtual Read read(void* buffer, std::size_t bytes, std::size_t* done) = 0;
    // Moves to a sample; returns the sample it landed on.
    virtual std::int64_t seek(std::int64_t sample) = 0;
};
