/*
 * Copies the input into an anonymous memory file and names it through /proc/self/fd, so the path
 * works only while the object keeps its descriptor open.
 */
#include "fuzzfile.h"

#include <sys/mman.h>
#include <unistd.h>

FuzzFile::FuzzFile(const std::uint8_t* data, std::size_t size) {
    fd_ = memfd_create("fuzz-input.mp3", MFD_CLOEXEC);
    if (fd_ < 0)
        __builtin_trap();
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an empty input skips
    // it.
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n <= 0)
            __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    path_ = "/proc/self/fd/" + QByteArray::number(fd_);
}

FuzzFile::~FuzzFile() {
    ::close(fd_);
}
