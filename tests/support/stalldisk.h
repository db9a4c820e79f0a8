#pragma once

#include <QProcess>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

// A folder on a FUSE file system (stallfs) whose reads wait while stalled: a slow disk for
// real. Unmounted when it goes.
class StalledDisk {
public:
    // source: the folder whose files it shows; the mount point and flag go beside it.
    explicit StalledDisk(const QString& source);
    ~StalledDisk();
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Mounts; on failure, why receives the reason (no libfuse3 build, no /dev/fuse, ...).
    bool mount(QString* why);
    QString folder() const { return mountPoint_; }

    // Reads wait from now on, for ms (with All, every look at a name or a folder too): a
    // thread of its own ends the stall, so a caller that the stall holds (as a player whose
    // window waits for the disk would be) cannot keep it.
    enum class Stall { Reads, All };
    void stallFor(int ms, Stall what = Stall::Reads);
    // Each read takes readMs and answers, until answer(): a slow share.
    void slowDown(int readMs);
    void answer(); // ends a stall now
    // The reads that wait for the stall to end now.
    int heldReads() const;
    // Whether at least count reads wait within ms.
    bool waitForHeldReads(int count, int ms) const;

private:
    QString source_;
    QString mountPoint_;
    QString flag_;
    QString held_;
    QProcess process_;
    bool mounted_ = false;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool stalled_ = false;
    std::thread ender_;
};
