/*
 * Finds the running program through Linux's /proc link, with Qt's own path as the fallback, and
 * cuts paths at their last slash.
 */
#include "platform/system/executablepath.h"

#include <QCoreApplication>
#include <QFile>
#include <unistd.h>

QByteArray executablePath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path silently, so a completely filled buffer counts as failure.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer)
        return QByteArray(buffer, static_cast<int>(n));
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

QByteArray folderOf(const QByteArray& path) {
    const auto slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}
