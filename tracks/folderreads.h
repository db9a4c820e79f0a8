#pragma once

#include "platform/system/strings.h"

#include <QByteArray>
#include <exception>
#include <string>
#include <vector>

// What showing a folder or a file the user named reads of its disk, off the window's thread:
// what the path is, and the listing of the folder to show.
struct PathRead {
    QByteArray given; // as the user gave it, for messages
    QByteArray path;  // absolute
    enum class Kind { Missing, Folder, Mp3File, Other } kind = Kind::Missing;
    QByteArray folder; // ends with "/"
    QByteArray name;   // the file's, for an MP3 file
    TStringList tracks;
    std::vector<QByteArray> covers;
    std::exception_ptr error; // raised where the window shows it
};

// Reads path (absolute): a folder is listed, an MP3 file's folder is listed.
void readPath(PathRead& read);
// What path is, from one look at it (it reads the disk).
PathRead::Kind kindOfPath(const QByteArray& path);
// What path is, from what stat(2) found of it (nothing: there is none).
PathRead::Kind kindOfPathWith(const QByteArray& path, const struct stat* st);
// Why a path given as given cannot be shown, for a kind other than Folder and Mp3File: the
// text of the error box and of a second start's message.
std::string cannotOpenText(const QByteArray& given, PathRead::Kind kind);
// Reads a folder that the folder chooser gave, listing it.
void readChosenFolder(PathRead& read);
