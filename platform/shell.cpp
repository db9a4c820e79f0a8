#include "platform/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

QByteArray chooseFolder(const QString& caption) {
    // No parent: the dialog is modal to the whole application, not to the main window alone.
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, caption, QString(), QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder);
}

void openAddress(const QUrl& address) {
    QDesktopServices::openUrl(address);
}
