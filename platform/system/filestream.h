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

    // For a reader of its own that reads through the same open file; it stays ours.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// The path made absolute against the working folder, as error texts name it.
QByteArray expandedPath(const QByteArray& path);
