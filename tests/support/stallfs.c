// A read-only FUSE pass-through whose operations (reads, and with "all" also getattr, readdir
// and open) wait while a flag file exists: a disk that stalls (a USB disk spinning up, a
// network share) on demand. The flag file's first word says which: "reads" (or nothing) or
// "all"; "slow MS" instead makes each read take MS milliseconds and answer. HELDFILE always holds the number of operations waiting now, so that a test can wait
// for its reader to be inside one.
//
//   stallfs SOURCE MOUNTPOINT FLAGFILE HELDFILE
//
// Files are opened with direct I/O, so every read the player makes comes here and none is
// answered from the page cache. Runs in the foreground until unmounted (fusermount3 -u).
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* source;
static const char* flag;
static const char* heldFile;
static pthread_mutex_t heldLock = PTHREAD_MUTEX_INITIALIZER;
static int held;

// Counts a read in or out of the stall, and writes the count whole: a reader never sees a
// half-written file.
static void countHeld(int change) {
    pthread_mutex_lock(&heldLock);
    held += change;
    char tmp[PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s.new", heldFile) < (int)sizeof tmp) {
        FILE* f = fopen(tmp, "we");
        if (f) {
            fprintf(f, "%d\n", held);
            if (fclose(f) == 0)
                rename(tmp, heldFile);
        }
    }
    pthread_mutex_unlock(&heldLock);
}

static int real(char out[PATH_MAX], const char* path) {
    return snprintf(out, PATH_MAX, "%s%s", source, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

// Waits while the flag says that operations of this kind stall.
static void stallIf(int isRead) {
    const struct timespec tick = {0, 5 * 1000 * 1000};
    int counted = 0;
    for (;;) {
        FILE* f = fopen(flag, "re");
        if (!f)
            break;
        char word[8] = "";
        int ms = 0;
        const int got = fscanf(f, "%7s %d", word, &ms);
        fclose(f);
        if (got == 2 && strcmp(word, "slow") == 0) {
            if (isRead) {
                const struct timespec slow = {ms / 1000, (long)(ms % 1000) * 1000000L};
                countHeld(1);
                nanosleep(&slow, NULL);
                countHeld(-1);
            }
            return;
        }
        if (!isRead && !(got >= 1 && strcmp(word, "all") == 0))
            break;
        if (!counted) {
            countHeld(1);
            counted = 1;
        }
        nanosleep(&tick, NULL);
    }
    if (counted)
        countHeld(-1);
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/") != 0) // the mount's root answers: the mount itself stays usable
        stallIf(0);
    char p[PATH_MAX];
    if (real(p, path) != 0)
        return -ENAMETOOLONG;
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    stallIf(0);
    char p[PATH_MAX];
    if (real(p, path) != 0)
        return -ENAMETOOLONG;
    DIR* d = opendir(p);
    if (!d)
        return -errno;
    for (struct dirent* e; (e = readdir(d));) {
        struct stat st = {.st_ino = e->d_ino, .st_mode = (mode_t)e->d_type << 12};
        if (fill(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(d);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    stallIf(0);
    char p[PATH_MAX];
    if (real(p, path) != 0)
        return -ENAMETOOLONG;
    const int fd = open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
    (void)path;
    stallIf(1);
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n >= 0 ? (int)n : -errno;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s SOURCE MOUNTPOINT FLAGFILE HELDFILE\n", argv[0]);
        return 2;
    }
    source = argv[1];
    flag = argv[3];
    heldFile = argv[4];
    countHeld(0);
    static const struct fuse_operations ops = {
        .getattr = fs_getattr,
        .readdir = fs_readdir,
        .open = fs_open,
        .read = fs_read,
        .release = fs_release,
    };
    // Nothing cached in the kernel: every look at a name comes here, and can stall.
    char* args[] = {argv[0], "-f", "-o",
                    "ro,fsname=stallfs,attr_timeout=0,entry_timeout=0,negative_timeout=0", argv[2],
                    NULL};
    return fuse_main(5, args, &ops, NULL);
}
