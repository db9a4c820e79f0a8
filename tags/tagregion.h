#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// A stretch of a file that holds a tag, read through the file's descriptor without holding it
// whole, or a copy in memory (a tag that had to be decoded first). Reads past its end fail, and
// so does every read after one of the file failed (an I/O error, the file cut short meanwhile):
// the tag ends there.
class TagRegion {
public:
    // length bytes of fd from offset; fd stays the caller's.
    TagRegion(int fd, std::int64_t offset, std::int64_t length);
    explicit TagRegion(QByteArray bytes);

    std::int64_t size() const { return length_; }
    bool failed() const { return failed_; }
    // n bytes from at, or nothing where they are not all there.
    std::optional<QByteArray> read(std::int64_t at, std::int64_t n) const;
    // One byte, or -1.
    int byteAt(std::int64_t at) const;
    // A few bytes (a header) copied into out; false where they are not all there.
    bool copy(std::int64_t at, int n, unsigned char* out) const;
    // n bytes from at read straight into out, past the piece kept; false where they are not
    // all there.
    bool readInto(std::int64_t at, std::int64_t n, char* out) const;

private:
    bool fill(std::int64_t at, std::int64_t n) const;

    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
    QByteArray memory_;
    // The piece read last, so that walking frame headers costs a read per piece, not per header.
    mutable QByteArray window_;
    mutable std::int64_t windowAt_ = -1;
    mutable bool failed_ = false;
};

// Whole bytes of fd from at, or nothing; fd is only read.
std::optional<QByteArray> readFileAt(int fd, std::int64_t at, std::int64_t n);
