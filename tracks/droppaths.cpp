#include "app/unit1.h"
#include "platform/system/errorrelay.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <sys/stat.h>

namespace {

// The bytes of the first dropped item when it is a local MP3 file or folder, else empty.
QByteArray droppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !url.host().isEmpty())
        return {};
    // The path's own bytes: QUrl::toLocalFile would lose those that are not UTF-8.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && path.toLower().endsWith(".mp3")))
        return path;
    return {};
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedPath(event->mimeData()).isEmpty())
        event->ignore(); // the pointer shows that it cannot be dropped
    else
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedPath(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QByteArray path = droppedPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    relayErrors([this, path] { openPaths({path}); });
}
