#include "app/unit1.h"
#include "platform/controls/listbox.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/diskreads.h"
#include "platform/system/error.h"
#include "platform/system/filestream.h"
#include "platform/system/strings.h"
#include "tracks/folderreads.h"

#include <QAbstractButton>
#include <QFile>
#include <memory>

namespace {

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
    auto read = std::make_shared<PathRead>();
    read->given = paths.front();
    read->path = absolute(paths.front());
    folderReads_->run(
        "Cannot open \"" + QFile::decodeName(read->given).toStdString() +
            "\": its disk does not answer",
        [read](const std::atomic<bool>&) { readPath(*read); }, [this, read] { showOpened(*read); });
}

void TForm1::showOpened(PathRead& read) {
    if (read.kind == PathRead::Kind::Folder) {
        showFolder(read); // as if ADD had chosen it
        return;
    }
    if (read.kind != PathRead::Kind::Mp3File)
        throw PlatformError(cannotOpenText(read.given, read.kind));
    showFolder(read);
    const TStrings& items = mp3List->items();
    for (int row = 0; row < items.count(); ++row) {
        if (items.item(row) != read.name)
            continue;
        // Selected as a click selects it (its handler loads it), then played: a file given to
        // the player is a request to hear it.
        mp3List->setItemIndex(-1);
        mp3List->setItemIndex(row);
        afterLoad([this] { tarvoli->button(TMPBtnType::btPlay)->click(); });
        return;
    }
}

// The caption and the list change together, as the listing found them.
void TForm1::showFolder(PathRead& read) {
    txtFolder->setCaption(read.folder);
    mp3List->items().assign(read.tracks.take());
    folderCovers = std::move(read.covers);
}
