#pragma once

#include "platform/system/pathkind.h"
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
    using Kind = PathKind;
    Kind kind = Kind::Missing;
    QByteArray folder; // ends with "/"
    QByteArray name;   // the file's, for an MP3 file
    TStringList tracks;
    std::vector<QByteArray> covers;
    std::exception_ptr error; // raised where the window shows it
};

// Reads path (absolute): a folder is listed, an MP3 file's folder is listed.
void readPath(PathRead& read);
// Reads a folder that the folder chooser gave, listing it.
void readChosenFolder(PathRead& read);
