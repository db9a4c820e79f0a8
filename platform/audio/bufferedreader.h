#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

// Reads a file for the decoder in big pieces: libmpg123 asks for a few bytes to a frame at a
// time, which is one read() each without a buffer (a length scan of a long file makes
// hundreds of thousands). The descriptor stays its owner's.
class BufferedReader {
public:
    static constexpr std::size_t Size = 64 * 1024;

    explicit BufferedReader(int fd);

    // As read(2) and lseek(2) on the file.
    ssize_t read(void* out, std::size_t count);
    off_t seek(off_t offset, int whence);
    // The errno of the last read of the file that failed, or 0.
    int failure() const { return failure_; }

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    off_t bufferStart_ = 0; // file offset of buffer_[0]
    std::size_t filled_ = 0;
    std::size_t next_ = 0; // the next byte to hand out
    int failure_ = 0;
};
