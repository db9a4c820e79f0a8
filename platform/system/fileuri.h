#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a command-line argument or an opened URI names: a path as it is, or a file:// URI of
// this machine (the scheme in any letter case, the host empty or "localhost") percent-decoded
// to its bytes. Nothing for any other URI (another scheme, another machine's host), for a file
// URI that names no path, and for one that holds a zero byte (%00), which no path can hold: it
// would cut the path short. A URI is never taken as a path relative to the working folder.
std::optional<QByteArray> pathOfArgument(const QByteArray& argument);
// The file:// URL of raw path bytes, percent-encoded, so that names that are not UTF-8 survive.
QString fileUrl(const QByteArray& path);
