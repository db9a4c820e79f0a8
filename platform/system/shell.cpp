#include "platform/system/shell.h"

#include "platform/system/pathbytes.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QUrl>
#include <sys/stat.h>

QByteArray chooseFolder(const QString& caption) {
    // No parent: the dialog is modal to the whole application, not to the main window alone.
    // It opens at the home folder, the top of what a user browses, whatever folder the player
    // was started in.
    const QUrl folder = QFileDialog::getExistingDirectoryUrl(
        nullptr, caption, QUrl::fromLocalFile(QDir::homePath()), QFileDialog::ShowDirsOnly,
        {QStringLiteral("file")});
    if (folder.isEmpty())
        return {};
    // The desktop's own dialog hands back the folder's bytes percent-encoded in the address.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(folder.path(QUrl::FullyEncoded).toLatin1());
    return bytes.isEmpty() ? QFile::encodeName(folder.toLocalFile()) : bytes;
}

QByteArray chosenFolderBytes(const QByteArray& chosen) {
    struct stat st {};
    if (::stat(chosen.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return chosen;
    // A dialog that only had the name as text has lost them: they are looked up again.
    return pathBytes(QFile::decodeName(chosen));
}

void openAddress(const QUrl& address) {
    QDesktopServices::openUrl(address);
}
