/*
 * Serves pieces of a tag from a file or from a copy in memory; a negative fd_ means memory.
 * Positions count from the tag's start, and offset_ is added just before a file is read. Small
 * reads share one window that fill keeps, while large ones and readInto go straight to the file.
 * The const methods change that window and the failure flag, so threads must not use one region at
 * the same time.
 */
#include "tags/tagregion.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::int64_t WindowBytes = 64 * 1024;

} // namespace

std::optional<QByteArray> readFileAt(int fd, std::int64_t at, std::int64_t n) {
    // Checked before the allocation, so that a size above 1 GiB costs no memory.
    if (at < 0 || n < 0 || n > std::int64_t(1) << 30)
        return std::nullopt;
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out.data() + done, std::size_t(n - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the file ended before n bytes came; the part already read is dropped.
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return out;
}

TagRegion::TagRegion(int fd, std::int64_t offset, std::int64_t length)
    : fd_(fd), offset_(offset), length_(length < 0 ? 0 : length) {}

// length_ is declared before memory_ and so is initialized first, while bytes still has its size.
TagRegion::TagRegion(QByteArray bytes) : length_(bytes.size()), memory_(std::move(bytes)) {}

bool TagRegion::fill(std::int64_t at, std::int64_t n) const {
    if (windowAt_ >= 0 && at >= windowAt_ && at + n <= windowAt_ + window_.size())
        return true;
    if (failed_)
        return false;
    // Reads ahead, but not past the region: with length_ 100000, at 90000 and n 10, it reads 10000
    // bytes. The callers have checked that n fits, so size is at least n.
    const std::int64_t size = std::min(std::max(n, WindowBytes), length_ - at);
    std::optional<QByteArray> got = readFileAt(fd_, offset_ + at, size);
    if (!got) {
        windowAt_ = -1;
        failed_ = true;
        return false;
    }
    window_ = std::move(*got);
    windowAt_ = at;
    return true;
}

std::optional<QByteArray> TagRegion::read(std::int64_t at, std::int64_t n) const {
    // Written as a subtraction because at + n could overflow with a huge n.
    if (at < 0 || n < 0 || at > length_ || n > length_ - at)
        return std::nullopt;
    if (fd_ < 0)
        return memory_.mid(qsizetype(at), qsizetype(n));
    if (n > WindowBytes) { // a picture: not kept twice
        if (failed_)
            return std::nullopt;
        std::optional<QByteArray> got = readFileAt(fd_, offset_ + at, n);
        failed_ = !got;
        return got;
    }
    if (!fill(at, n))
        return std::nullopt;
    return window_.mid(qsizetype(at - windowAt_), qsizetype(n));
}

bool TagRegion::copy(std::int64_t at, int n, unsigned char* out) const {
    if (at < 0 || n < 0 || at > length_ || n > length_ - at)
        return false;
    const char* from = nullptr;
    if (fd_ < 0) {
        from = memory_.constData() + at;
    } else {
        if (!fill(at, n))
            return false;
        // Taken after fill, which may replace window_ and move windowAt_.
        from = window_.constData() + (at - windowAt_);
    }
    std::memcpy(out, from, std::size_t(n));
    return true;
}

bool TagRegion::readInto(std::int64_t at, std::int64_t n, char* out) const {
    if (at < 0 || n < 0 || at > length_ || n > length_ - at || failed_)
        return false;
    if (fd_ < 0) {
        std::memcpy(out, memory_.constData() + at, std::size_t(n));
        return true;
    }
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(fd_, out + done, std::size_t(n - done), off_t(offset_ + at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed_ = true;
            return false;
        }
        done += got;
    }
    return true;
}

int TagRegion::byteAt(std::int64_t at) const {
    if (at < 0 || at >= length_)
        return -1;
    // The cast keeps a byte 0xFF as 255, apart from the -1 that means no byte.
    if (fd_ < 0)
        return static_cast<unsigned char>(memory_[qsizetype(at)]);
    if (!fill(at, 1))
        return -1;
    return static_cast<unsigned char>(window_[qsizetype(at - windowAt_)]);
}
