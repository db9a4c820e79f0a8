/*
 * Works out what a path is, or takes the chooser's folder, then lists that folder's tracks and
 * covers into the PathRead shown later.
 */
#include "tracks/folderreads.h"

#include "platform/system/shell.h"
#include "tracks/fillmp3list.h"

namespace {

void list(PathRead& read, const QByteArray& folder) {
    read.folder = folder.endsWith('/') ? folder : folder + '/';
    FillMp3List(read.folder, read.tracks, read.covers);
}

} // namespace

void readPath(PathRead& read) {
    read.kind = kindOfPath(read.path);
    if (read.kind == PathRead::Kind::Folder) {
        list(read, read.path);
    } else if (read.kind == PathRead::Kind::Mp3File) {
        // "/m/a.mp3" gives the name "a.mp3" and lists "/m/", slash kept.
        read.name = read.path.mid(read.path.lastIndexOf('/') + 1);
        list(read, read.path.left(read.path.size() - read.name.size()));
    }
}

void readChosenFolder(PathRead& read) {
    try {
        read.path = chosenFolderBytes(read.given);
    } catch (...) {
        // Kept for the window's callback to rethrow; nothing is listed.
        read.error = std::current_exception();
        return;
    }
    read.kind = PathRead::Kind::Folder;
    list(read, read.path);
}
