#pragma once

#include <QProcess>
#include <QString>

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

    void stall();  // reads wait from now on
    void answer(); // and go on again

private:
    QString source_;
    QString mountPoint_;
    QString flag_;
    QProcess process_;
    bool mounted_ = false;
};
