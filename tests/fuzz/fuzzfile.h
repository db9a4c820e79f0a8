#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// An in-memory file holding one fuzz input, reachable by path, so the code under test opens
// and reads it as it would a file on disk.
class FuzzFile {
public:
    FuzzFile(const std::uint8_t* data, std::size_t size);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    const QByteArray& path() const { return path_; }

private:
    int fd_ = -1;
    QByteArray path_;
};
