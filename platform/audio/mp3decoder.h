#pragma once

#include "platform/audio/audiosource.h"
#include "platform/audio/bufferedreader.h"
#include "platform/system/uniquefd.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

// An MP3 file opened for decoding to interleaved 16-bit samples: gapless (encoder delay and
// padding removed), sample-accurate seeking, resync on damaged frames, and the exact length
// (from the LAME/Info header, else by counting the frames).
class Mp3Decoder : public AudioSource {
public:
    // Raises PlatformError: "Cannot open file "PATH". " and the system's text, or
    // "Cannot play "PATH": " and libmpg123's.
    explicit Mp3Decoder(const QByteArray& path);
    // The same over a file opened already (fd becomes the decoder's); path names it in errors.
    Mp3Decoder(UniqueFd fd, const QByteArray& path);
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    long rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::int64_t lengthSamples() const override { return length_; }

    Read read(void* buffer, std::size_t bytes, std::size_t* done) override;
    std::int64_t seek(std::int64_t sample) override;

private:
    // For a header that disagrees with the file: the length and trim that the file bears out.
    // unplayable: the start of the error's text, naming the file.
    void countFramesKeepingTheDelay(long encoderDelay, const std::string& unplayable);
    void reopen(bool gapless, const std::string& unplayable);

    struct HandleDeleter {
        void operator()(mpg123_handle_struct* h) const;
    };
    // Declared before the handle, so that it closes after it: libmpg123 does not close a
    // descriptor it was given, also when the constructor fails after handing it over.
    UniqueFd fd_;
    std::unique_ptr<BufferedReader> reader_; // libmpg123 reads through it
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    long rate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    std::int64_t skip_ = 0; // samples of delay at the start that seek() and length leave out
};
