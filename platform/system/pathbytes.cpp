/*
 * Gets back the bytes of a path held as text. The whole path is encoded first and accepted if it
 * decodes to the same text, without a look at the disk. Otherwise it is rebuilt name by name, each
 * doubtful name being matched against the entries of the folder built so far.
 */
#include "platform/system/pathbytes.h"

#include "platform/system/dirsearch.h"
#include "platform/system/error.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace {

bool decodesExactly(const QString& text, const QByteArray& bytes) {
    return !text.contains(QChar::ReplacementCharacter) && QFile::decodeName(bytes) == text;
}

bool exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QByteArray pathBytes(const QString& path) {
    const QByteArray direct = QFile::encodeName(path);
    if (decodesExactly(path, direct))
        return direct;
    QByteArray bytes = path.startsWith('/') ? QByteArray("/") : QByteArray();
    for (const QString& name : path.split('/', Qt::SkipEmptyParts)) {
        const QByteArray encoded = QFile::encodeName(name);
        // A name that survives the round trip must also exist under those bytes; if not, the
        // folder is searched for an entry that decodes to it.
        if (decodesExactly(name, encoded) && exists(bytes + encoded)) {
            bytes += encoded + '/';
            continue;
        }
        QByteArray found;
        int matches = 0;
        for (const QByteArray& entry : findEntries(bytes, QByteArray())) {
            if (QFile::decodeName(entry) == name) {
                found = entry;
                ++matches;
            }
        }
        if (matches != 1)
            throw PlatformError("Cannot open folder \"" + path.toStdString() + "\": " +
                                (matches == 0 ? "no folder has this name"
                                              : "several folders' names show as this one"));
        bytes += found + '/';
    }
    // Each name added a slash: "/a/b" stands here as "/a/b/" and loses the last one, while a lone
    // "/" stays.
    if (bytes.size() > 1 && !path.endsWith('/'))
        bytes.chop(1);
    return bytes;
}
