#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// A file opened read-only for the length of one routine; closed on every path.
class FileStream {
public:
    // Raises PlatformError "Cannot open file "PATH". <reason>" when the open fails.
    explicit FileStream(const QByteArray& path);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t size() const;
    void seek(std::int64_t offset);
    // Reads up to count bytes; returns how many were read.
    std::size_t read(void* buffer, std::size_t count);
    // For a reader of its own that reads through the same open file; it stays ours.
    int descriptor() const { return fd_; }

private:
    [[noreturn]] void fail(const char* what) const;

    QByteArray path_;
    int fd_ = -1;
};

// The path made absolute against the working folder, as error texts name it.
QByteArray expandedPath(const QByteArray& path);
// True only for a regular file (a link to one counts); a folder or FIFO does not.
bool fileExists(const QByteArray& path);
