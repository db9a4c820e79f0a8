/*
 * Mounts a folder through the stallfs helper and steers it by files: the flag file tells it to
 * stall or slow down, the held file brings back how many operations wait. stallFor() and
 * slowDown() call answer() first, so one order ends before the next begins. The mutex guards
 * stalled_ but not ender_, so these calls must not overlap.
 */
#include "support/stalldisk.h"

#include "support/childprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

StalledDisk::StalledDisk(const QString& source)
    : source_(source), mountPoint_(source + ".mnt"), flag_(source + ".stall"),
      held_(source + ".held") {}

StalledDisk::~StalledDisk() {
    // Reads still held would keep stallfs busy, so the stall ends before the unmount.
    answer();
    // Lazily: a file still open on it cannot keep the mount point behind.
    if (mounted_)
        QProcess::execute("fusermount3", {"-u", "-z", mountPoint_});
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(2000)) {
        process_.kill();
        process_.waitForFinished();
    }
    QDir().rmdir(mountPoint_);
    QFile::remove(held_);
}

bool StalledDisk::mount(QString* why) {
#ifndef SORVELIN_STALLFS
    *why = "stallfs was not built (libfuse3 missing)";
    return false;
#else
    if (!QFileInfo::exists("/dev/fuse")) {
        *why = "/dev/fuse is missing";
        return false;
    }
    QDir().mkpath(mountPoint_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProcess(process_); // libfuse unmounts as it ends on SIGTERM
    process_.start(SORVELIN_STALLFS, {source_, mountPoint_, flag_, held_});
    if (!process_.waitForStarted()) {
        *why = "stallfs did not start";
        return false;
    }
    // Mounted once the source's files show through.
    const QStringList files = QDir(source_).entryList(QDir::Files);
    // Up to 200 looks, 10 ms apart, make about 2 s. An empty source has no file to look for, so a
    // running process is enough.
    for (int i = 0; i < 200 && process_.state() == QProcess::Running; ++i) {
        if (files.isEmpty() || QFileInfo::exists(mountPoint_ + "/" + files.first())) {
            mounted_ = true;
            return true;
        }
        QThread::msleep(10);
    }
    *why = "stallfs could not mount (no permission to use FUSE?)";
    return false;
#endif
}

void StalledDisk::stallFor(int ms, Stall what) {
    answer();
    // Written whole, then put in place: the disk never sees half a flag.
    QFile flag(flag_ + ".new");
    // With Stall::Reads the flag stays empty, which stallfs takes as reads only.
    if (flag.open(QIODevice::WriteOnly) && what == Stall::All)
        flag.write("all\n");
    flag.close();
    ::rename(QFile::encodeName(flag_ + ".new").constData(), QFile::encodeName(flag_).constData());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread starts; otherwise its wait would find false and end the stall at
        // once.
        stalled_ = true;
    }
    ender_ = std::thread([this, ms] {
        std::unique_lock<std::mutex> lock(mutex_);
        // Ends after ms, or earlier when answer() clears stalled_. The condition also covers an
        // answer() that came before the wait began.
        answered_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !stalled_; });
        QFile::remove(flag_);
    });
}

void StalledDisk::slowDown(int readMs) {
    answer();
    QFile flag(flag_ + ".new");
    if (flag.open(QIODevice::WriteOnly))
        flag.write("slow " + QByteArray::number(readMs) + '\n');
    flag.close();
    ::rename(QFile::encodeName(flag_ + ".new").constData(), QFile::encodeName(flag_).constData());
}

// Also works with no stall under way. The join matters: a thread left running could later remove
// the flag of the next stall.
void StalledDisk::answer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stalled_ = false;
    }
    answered_.notify_one();
    if (ender_.joinable())
        ender_.join();
    // slowDown() starts no thread, so its flag is removed here.
    QFile::remove(flag_);
}

// Under Stall::All the number includes held looks at names and folders. A missing file gives 0.
int StalledDisk::heldReads() const {
    QFile f(held_);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

bool StalledDisk::waitForHeldReads(int count, int ms) const {
    QElapsedTimer t;
    t.start();
    while (heldReads() < count) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}
