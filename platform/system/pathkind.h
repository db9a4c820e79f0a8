#pragma once

#include <QByteArray>
#include <string>

struct stat;

// What a path the user named is, as far as the player is concerned.
enum class PathKind { Missing, Folder, Mp3File, Other };

// What path is, from one look at it (it reads the disk).
PathKind kindOfPath(const QByteArray& path);
// What path is, from what stat(2) found of it (nothing: there is none).
PathKind kindOfPathWith(const QByteArray& path, const struct stat* st);
// Why a path given as given cannot be shown, for a kind other than Folder and Mp3File: the
// text of the error box and of a second start's message.
std::string cannotOpenText(const QByteArray& given, PathKind kind);
