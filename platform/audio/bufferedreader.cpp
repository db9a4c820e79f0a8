/*
 * Serves small reads from one large block and goes to the descriptor when the block is used up or
 * a seek cannot be met within it. The caller's position is bufferStart_ + next_, while the
 * descriptor stands at bufferStart_ + filled_; refills and seeks rely on this, so nothing else may
 * move the descriptor.
 */
#include "platform/audio/bufferedreader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

BufferedReader::BufferedReader(int fd) : fd_(fd), buffer_(Size) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    bufferStart_ = at < 0 ? 0 : at;
}

ssize_t BufferedReader::read(void* out, std::size_t count) {
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        if (next_ == filled_) {
            // Moves past the old block before filled_ is cleared, or every later position would be
            // off.
            bufferStart_ += static_cast<off_t>(filled_);
            filled_ = next_ = 0;
            ssize_t got;
            do {
                got = ::read(fd_, buffer_.data(), buffer_.size());
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                failure_ = errno;
                // Bytes already copied are still returned; the error then shows only in failure().
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            if (got == 0)
                break; // the end of the file
            filled_ = static_cast<std::size_t>(got);
        }
        const std::size_t n = std::min(count - done, filled_ - next_);
        std::memcpy(to + done, buffer_.data() + next_, n);
        next_ += n;
        done += n;
    }
    return static_cast<ssize_t>(done);
}

off_t BufferedReader::seek(off_t offset, int whence) {
    const off_t here = bufferStart_ + static_cast<off_t>(next_);
    off_t target;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        target = here + offset;
    } else {
        target = ::lseek(fd_, offset, SEEK_END);
        if (target < 0)
            return -1;
        filled_ = next_ = 0;
        bufferStart_ = target;
        return target;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    // The block's end counts as inside: with 100 bytes from offset 0, target 100 makes the next
    // read refill, without an lseek.
    if (target >= bufferStart_ && target <= bufferStart_ + static_cast<off_t>(filled_)) {
        next_ = static_cast<std::size_t>(target - bufferStart_); // within what is buffered
        return target;
    }
    const off_t at = ::lseek(fd_, target, SEEK_SET);
    if (at < 0)
        return -1;
    filled_ = next_ = 0;
    bufferStart_ = at;
    return at;
}
