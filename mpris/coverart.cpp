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

CoverArt::CoverArt()
    : folder_(qgetenv("XDG_RUNTIME_DIR"),
              "sorvelin-" + QByteArray::number(QCoreApplication::applicationPid())) {}

CoverArt::~CoverArt() = default; // the folder goes with what it holds

void CoverArt::clear() {
    if (!saved_.isEmpty())
        folder_.remove(saved_);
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
    if (!folder_.usable())
        return {};
    const UniqueFd track(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!track.valid())
        return {};
    const std::optional<EmbeddedPicture> picture = ReadEmbeddedPicture(track.get());
    if (!picture)
        return {};
    const QByteArray file = "cover-" + QByteArray::number(load) + '.' + extensionOf(picture->mimeType);
    if (!folder_.write(file, picture->data))
        return {};
    saved_ = file;
    return folder_.path() + '/' + file;
}
