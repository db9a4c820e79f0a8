#pragma once

#include <QByteArray>

// Full path of the running executable, as raw bytes.
QByteArray executablePath();
// The folder part of a path: everything up to and including its last "/".
QByteArray folderOf(const QByteArray& path);
