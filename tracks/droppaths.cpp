#include "app/unit1.h"
#include "platform/system/errorrelay.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The bytes of the first dragged item when it is a local file or folder, else empty: judged by
// its address alone, as a drag moves on, without a look at the disk (which may not answer).
QByteArray droppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !url.host().isEmpty())
        return {};
    // The path's own bytes: QUrl::toLocalFile would lose those that are not UTF-8.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return path.contains('\0') ? QByteArray() : path;
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedPath(event->mimeData()).isEmpty())
        event->ignore(); // the pointer shows that it cannot be dropped
    else
        event->acceptProposedAction();
}

// Judged once, as it entered.
void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

// Resolved as a second start's path is: off the window's thread, and what is neither an MP3
// file nor a folder is told so.
void TForm1::dropEvent(QDropEvent* event) {
    const QByteArray path = droppedPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    relayErrors([this, path] { openPaths({path}); });
}
