/*
 * Keeps one private directory open by its descriptor and creates and deletes files relative to
 * that. The first usable() call runs open() and its outcome stays: after a failure there is no
 * second try, write() returns false and remove() does nothing. The lock taken on folder_ lasts as
 * long as the descriptor, so closing it is what lets another process take the directory over.
 */
#include "mpris/coverfolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool writeAll(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write() may take fewer bytes than asked: if 4 of 10 go out, the next turn offers the 6
        // left from at + 4. A call that a signal interrupted is simply repeated.
        const ssize_t n = ::write(fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

CoverFolder::CoverFolder(QByteArray runtimeDir, QByteArray name)
    : runtimeDir_(std::move(runtimeDir)), name_(std::move(name)) {}

CoverFolder::~CoverFolder() {
    if (!folder_.valid())
        return;
    // Emptied first, because AT_REMOVEDIR fails on a directory that still holds files.
    clear();
    const UniqueFd parent(::open(runtimeDir_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid())
        ::unlinkat(parent.get(), name_.constData(), AT_REMOVEDIR);
}

bool CoverFolder::usable() {
    if (!tried_) {
        tried_ = true;
        if (!runtimeDir_.startsWith('/'))
            return false;
        if (!open()) {
            std::fprintf(stderr, "sorvelin: %s: %s; no embedded cover is offered\n",
                         path().constData(), std::strerror(errno));
            // open() can fail a check with folder_ already set; dropping the descriptor makes
            // valid() false, which the other methods go by.
            folder_ = UniqueFd();
        }
    }
    return folder_.valid();
}

// Makes the folder, or takes one that a player that is gone left; errno tells why not.
bool CoverFolder::open() {
    const UniqueFd parent(::open(runtimeDir_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return false;
    if (::mkdirat(parent.get(), name_.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    folder_ = UniqueFd(
        ::openat(parent.get(), name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.valid())
        return false; // ELOOP: a symbolic link stands there
    struct stat st {};
    if (::fstat(folder_.get(), &st) != 0)
        return false;
    if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        errno = EPERM; // not a folder of the user's alone
        return false;
    }
    if (::flock(folder_.get(), LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY; // a running player's
        return false;
    }
    // Only after the lock is held, as until then the files may belong to a running player.
    clear();
    return true;
}

// Removes the files in the folder: the covers that this player saved, or that one that is
// gone left.
void CoverFolder::clear() {
    // closedir() also closes the descriptor given to fdopendir(), so it gets a duplicate and
    // folder_ stays open. Both share one read offset, hence the rewind before reading.
    const int listing = ::dup(folder_.get());
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(folder_.get(), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool CoverFolder::write(const QByteArray& file, const QByteArray& data) {
    if (!usable())
        return false;
    const UniqueFd out(::openat(folder_.get(), file.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return false;
    if (!writeAll(out.get(), data)) {
        remove(file);
        return false;
    }
    return true;
}

void CoverFolder::remove(const QByteArray& file) {
    if (folder_.valid())
        ::unlinkat(folder_.get(), file.constData(), 0);
}
