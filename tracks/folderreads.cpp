#include "tracks/folderreads.h"

#include "platform/system/shell.h"
#include "tracks/fillmp3list.h"

#include <QFile>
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

PathRead::Kind kindOfPath(const QByteArray& path) {
    struct stat st {};
    return kindOfPathWith(path, ::stat(path.constData(), &st) == 0 ? &st : nullptr);
}

PathRead::Kind kindOfPathWith(const QByteArray& path, const struct stat* st) {
    if (!st)
        return PathRead::Kind::Missing;
    if (S_ISDIR(st->st_mode))
        return PathRead::Kind::Folder;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return S_ISREG(st->st_mode) && isMp3Name(name) ? PathRead::Kind::Mp3File
                                                   : PathRead::Kind::Other;
}

std::string cannotOpenText(const QByteArray& given, PathRead::Kind kind) {
    return "Cannot open \"" + QFile::decodeName(given).toStdString() + "\": " +
           (kind == PathRead::Kind::Other ? "it is neither an MP3 file nor a folder"
                                          : "there is no such file or folder");
}

void readPath(PathRead& read) {
    read.kind = kindOfPath(read.path);
    if (read.kind == PathRead::Kind::Folder) {
        list(read, read.path);
    } else if (read.kind == PathRead::Kind::Mp3File) {
        read.name = read.path.mid(read.path.lastIndexOf('/') + 1);
        list(read, read.path.left(read.path.size() - read.name.size()));
    }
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
