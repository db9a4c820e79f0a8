/*
 * Opens a file for reading and holds its descriptor until destruction, turning a failed open into
 * an exception that names the absolute path.
 */
#include "platform/system/filestream.h"

#include "platform/system/error.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QByteArray expandedPath(const QByteArray& path) {
    if (path.startsWith('/'))
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    QByteArray full(cwd);
    // Only the root folder already ends with a slash.
    if (!full.endsWith('/'))
        full += '/';
    return full + path;
}

FileStream::FileStream(const QByteArray& path) {
    // O_NONBLOCK: a FIFO put in place of a file must not hang the window.
    fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        // Saved first, as the calls that build the message may change errno.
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
