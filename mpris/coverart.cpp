#include "mpris/coverart.h"

#include "mpris/trackmetadata.h"
#include "platform/system/dirsearch.h"
#include "platform/system/filestream.h"
#include "platform/system/uniquefd.h"
#include "tags/othertags.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file name's extension for an image type ("image/png" gives "png").
QByteArray extensionOf(const QByteArray& mimeType) {
    if (mimeType == "image/jpeg" || mimeType == "image/jpg")
        return "jpg";
    const QByteArray sub = mimeType.mid(mimeType.indexOf('/') + 1).toLower();
    static const QRegularExpression plain("^[a-z0-9]{1,8}$");
    return mimeType.startsWith("image/") && plain.match(QString::fromLatin1(sub)).hasMatch()
               ? sub
               : QByteArray("img");
}

bool writeAll(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

} // namespace

QByteArray coverBeside(const QByteArray& trackPath) {
    const QByteArray folder = trackPath.left(trackPath.lastIndexOf('/') + 1);
    if (folder.isEmpty())
        return {};
    for (const char* stem : {"cover", "folder", "front", "album"}) {
        for (const char* extension : {".jpg", ".jpeg", ".png"}) {
            const QByteArray wanted = QByteArray(stem) + extension;
            for (const QByteArray& name : findEntries(folder, extension)) {
                if (name.toLower() == wanted && fileExists(folder + name))
                    return folder + name;
            }
        }
    }
    return {};
}

CoverArt::CoverArt() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/'))
        folder_ = runtime + "/sorvelin-" + QByteArray::number(QCoreApplication::applicationPid());
}

CoverArt::~CoverArt() {
    clear();
    if (!folder_.isEmpty())
        ::rmdir(folder_.constData());
}

void CoverArt::clear() {
    if (!saved_.isEmpty())
        ::unlink(saved_.constData());
    saved_.clear();
}

QString CoverArt::forTrack(const QByteArray& path, quint64 load) {
    clear();
    QByteArray cover = saveEmbedded(path, load);
    if (cover.isEmpty())
        cover = coverBeside(path);
    return cover.isEmpty() ? QString() : fileUrl(cover);
}

QByteArray CoverArt::saveEmbedded(const QByteArray& path, quint64 load) {
    if (folder_.isEmpty())
        return {};
    const UniqueFd track(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!track.valid())
        return {};
    const std::optional<EmbeddedPicture> picture = ReadEmbeddedPicture(track.get());
    if (!picture)
        return {};
    if (::mkdir(folder_.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    const QByteArray file =
        folder_ + "/cover-" + QByteArray::number(load) + '.' + extensionOf(picture->mimeType);
    const UniqueFd out(
        ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return {};
    saved_ = file;
    if (!writeAll(out.get(), picture->data)) {
        clear();
        return {};
    }
    return file;
}
