#include "tracks/folderreads.h"

#include "platform/system/shell.h"
#include "tracks/fillmp3list.h"

#include <sys/stat.h>

namespace {

bool isMp3Name(const QByteArray& name) {
    return name.toLower().endsWith(".mp3");
}

void list(PathRead& read, const QByteArray& folder) {
    read.folder = folder.endsWith('/') ? folder : folder + '/';
    FillMp3List(read.folder, read.tracks, read.covers);
}

} // namespace

void readPath(PathRead& read) {
    struct stat st {};
    if (::stat(read.path.constData(), &st) != 0) {
        read.kind = PathRead::Kind::Missing;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        read.kind = PathRead::Kind::Folder;
        list(read, read.path);
        return;
    }
    read.name = read.path.mid(read.path.lastIndexOf('/') + 1);
    if (!S_ISREG(st.st_mode) || !isMp3Name(read.name)) {
        read.kind = PathRead::Kind::Other;
        return;
    }
    read.kind = PathRead::Kind::Mp3File;
    list(read, read.path.left(read.path.size() - read.name.size()));
}

void readChosenFolder(PathRead& read) {
    try {
        read.path = chosenFolderBytes(read.given);
    } catch (...) {
        read.error = std::current_exception();
        return;
    }
    read.kind = PathRead::Kind::Folder;
    list(read, read.path);
}
