/*
 * Reads a file through a raw descriptor that the stream opens in its constructor and closes in its
 * destructor. A failed open, size, seek or read raises PlatformError with the absolute path and
 * the system's error text. Reads continue from the descriptor's position, which seek sets.
 */
#include "platform/system/filestream.h"

#include "platform/system/error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Joins a relative path to the working directory without resolving ".." or links; if that
// directory cannot be had, the path is returned unchanged.
QByteArray expandedPath(const QByteArray& path) {
    if (path.startsWith('/'))
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    QByteArray full(cwd);
    if (!full.endsWith('/'))
        full += '/';
    return full + path;
}

// stat follows symbolic links, so a link to a regular file counts, but a folder or FIFO does not.
bool fileExists(const QByteArray& path) {
    struct stat st {};
    return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStream::FileStream(const QByteArray& path) : path_(path) {
    // O_NONBLOCK: a FIFO put in place of a file must not hang the window.
    fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        const int err = errno;
        throw PlatformError("Cannot open file \"" +
                            QFile::decodeName(expandedPath(path)).toStdString() + "\". " +
                            std::strerror(err));
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileStream::fail(const char* what) const {
    // Saved first, because building the message may itself change errno.
    const int err = errno;
    throw PlatformError(std::string(what) + " \"" +
                        QFile::decodeName(expandedPath(path_)).toStdString() + "\". " +
                        std::strerror(err));
}

std::int64_t FileStream::size() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail("Cannot read file");
    return static_cast<std::int64_t>(st.st_size);
}

void FileStream::seek(std::int64_t offset) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        fail("Cannot seek in file");
}

// Repeats short reads until count bytes are in. A smaller result means that the file ended or that
// no data was ready on the non-blocking descriptor.
std::size_t FileStream::read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            fail("Cannot read file");
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}
