#include "mpris/coverfolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// Calls use with the name of each entry of the folder open at fd, "." and ".." left out.
template <typename Use> void eachEntry(int fd, Use use) {
    const int listing = ::dup(fd);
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
            use(entry->d_name);
    }
    ::closedir(dir);
}

// Removes the files in a folder open at fd.
void clearFolder(int fd) {
    eachEntry(fd, [fd](const char* name) { ::unlinkat(fd, name, 0); });
}

// The PID in a folder's name that is prefix and digits, or 0.
pid_t pidIn(const char* name, const QByteArray& prefix) {
    if (std::strncmp(name, prefix.constData(), std::size_t(prefix.size())) != 0)
        return 0;
    const char* digits = name + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    return *digits >= '1' && *digits <= '9' && *end == '\0' && errno == 0 && pid > 0 &&
                   pid < (1L << 30)
               ? pid_t(pid)
               : 0;
}

// Removes the folders of the user's alone that players killed before they could remove them
// left beside ours: each named for a PID that no process here has, and not locked. One that
// another player holds, or that someone else made, stays.
void removeStaleFolders(int parent, const QByteArray& ours) {
    const QByteArray prefix = ours.left(ours.lastIndexOf('-') + 1);
    if (prefix.isEmpty())
        return;
    eachEntry(parent, [&](const char* name) {
        const pid_t pid = pidIn(name, prefix);
        if (pid == 0 || ours == name || ::kill(pid, 0) == 0 || errno != ESRCH)
            return;
        const UniqueFd stale(
            ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!stale.valid() || ::fstat(stale.get(), &st) != 0 || st.st_uid != ::geteuid() ||
            (st.st_mode & 07777) != 0700 || ::flock(stale.get(), LOCK_EX | LOCK_NB) != 0)
            return;
        clearFolder(stale.get());
        ::unlinkat(parent, name, AT_REMOVEDIR);
    });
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
    removeStaleFolders(parent.get(), name_);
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
    clear();
    return true;
}

// Removes the files in the folder: the covers that this player saved, or that one that is
// gone left.
void CoverFolder::clear() {
    clearFolder(folder_.get());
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
