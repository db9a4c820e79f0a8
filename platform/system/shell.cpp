#include "platform/system/shell.h"

#include "platform/system/pathbytes.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>
#include <sys/stat.h>

QByteArray chooseFolder(const QString& caption) {
    // No parent: the dialog is modal to the whole application, not to the main window alone.
    const QUrl folder = QFileDialog::getExistingDirectoryUrl(
        nullptr, caption, QUrl(), QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
    if (folder.isEmpty())
        return {};
    // The desktop's own dialog hands back the folder's bytes percent-encoded in the address;
    // a dialog that only had the name as text has lost them and they are looked up again.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(folder.path(QUrl::FullyEncoded).toLatin1());
    struct stat st {};
    if (!bytes.isEmpty() && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return bytes;
    return pathBytes(folder.toLocalFile());
}

void openAddress(const QUrl& address) {
    QDesktopServices::openUrl(address);
}
