#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/error.h"
#include "platform/system/filestream.h"
#include "platform/system/strings.h"
#include "tracks/fillmp3list.h"

#include <QAbstractButton>
#include <QFile>
#include <sys/stat.h>

namespace {

bool isMp3Name(const QByteArray& name) {
    return name.toLower().endsWith(".mp3");
}

// The path made absolute, without "." parts or repeated slashes; ".." stays, as links may
// make it mean something else than the parent in the name.
QByteArray absolute(const QByteArray& path) {
    const QList<QByteArray> parts = expandedPath(path).split('/');
    QByteArray out;
    for (const QByteArray& part : parts) {
        if (!part.isEmpty() && part != ".")
            out += '/' + part;
    }
    return out.isEmpty() ? QByteArray("/") : out;
}

} // namespace

void TForm1::openPaths(const std::vector<QByteArray>& paths) {
    if (paths.empty())
        return;
    const QByteArray path = absolute(paths.front());
    struct stat st {};
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // As if ADD had chosen it.
        const QByteArray folder = path.endsWith('/') ? path : path + '/';
        txtFolder->setCaption(folder);
        FillMp3List(folder, mp3List->items(), folderCovers);
        return;
    }
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!exists || !S_ISREG(st.st_mode) || !isMp3Name(name)) {
        const std::string shown = QFile::decodeName(paths.front()).toStdString();
        throw PlatformError("Cannot open \"" + shown + "\": " +
                            (exists ? "it is neither an MP3 file nor a folder"
                                    : "there is no such file or folder"));
    }
    const QByteArray folder = path.left(path.size() - name.size());
    txtFolder->setCaption(folder);
    FillMp3List(folder, mp3List->items(), folderCovers);
    const TStrings& items = mp3List->items();
    for (int row = 0; row < items.count(); ++row) {
        if (items.item(row) != name)
            continue;
        // Selected as a click selects it (its handler loads it), then played: a file given to
        // the player is a request to hear it.
        mp3List->setItemIndex(-1);
        mp3List->setItemIndex(row);
        afterLoad([this] { tarvoli->button(TMPBtnType::btPlay)->click(); });
        return;
    }
}
