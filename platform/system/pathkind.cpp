/*
 * Sorts a path into missing, folder, MP3 file or other from its stat result, which follows
 * symbolic links, and its name's ending, whatever its case; the content is never looked at.
 */
#include "platform/system/pathkind.h"

#include <QFile>
#include <sys/stat.h>

namespace {

bool isMp3Name(const QByteArray& name) {
    return name.toLower().endsWith(".mp3");
}

} // namespace

PathKind kindOfPath(const QByteArray& path) {
    struct stat st {};
    return kindOfPathWith(path, ::stat(path.constData(), &st) == 0 ? &st : nullptr);
}

PathKind kindOfPathWith(const QByteArray& path, const struct stat* st) {
    if (!st)
        return PathKind::Missing;
    if (S_ISDIR(st->st_mode))
        return PathKind::Folder;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path; "a/b.MP3" gives
    // "b.MP3".
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return S_ISREG(st->st_mode) && isMp3Name(name) ? PathKind::Mp3File : PathKind::Other;
}

std::string cannotOpenText(const QByteArray& given, PathKind kind) {
    return "Cannot open \"" + QFile::decodeName(given).toStdString() + "\": " +
           (kind == PathKind::Other ? "it is neither an MP3 file nor a folder"
                                    : "there is no such file or folder");
}
