#include "mpris/coverart.h"

#include "mpris/trackmetadata.h"
#include "platform/system/fileuri.h"
#include "tracks/fillmp3list.h"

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

QByteArray preferredCover(const std::vector<QByteArray>& names) {
    for (const QByteArray& wanted : CoverNames()) {
        for (const QByteArray& name : names) {
            if (name.toLower() == wanted)
                return name;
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

QString CoverArt::forTrack(const QByteArray& path, const std::optional<EmbeddedPicture>& picture,
                           const std::vector<QByteArray>& besideNames, quint64 load) {
    clear();
    QByteArray cover = picture ? saveEmbedded(*picture, load) : QByteArray();
    if (cover.isEmpty()) {
        const QByteArray name = preferredCover(besideNames);
        if (!name.isEmpty())
            cover = path.left(path.lastIndexOf('/') + 1) + name;
    }
    return cover.isEmpty() ? QString() : fileUrl(cover);
}

// Written through the cover folder's descriptor, by the window's thread: a picture is at most
// 16 MB, and the folder is in memory (the runtime folder).
QByteArray CoverArt::saveEmbedded(const EmbeddedPicture& picture, quint64 load) {
    if (!folder_.usable())
        return {};
    const QByteArray file =
        "cover-" + QByteArray::number(load) + '.' + extensionOf(picture.mimeType);
    if (!folder_.write(file, picture.data))
        return {};
    saved_ = file;
    return folder_.path() + '/' + file;
}
