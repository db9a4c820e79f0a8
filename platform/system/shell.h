#pragma once

#include <QByteArray>

class QString;
class QUrl;

// The desktop's folder chooser, showing folders only, opened at the user's home folder. Returns
// the chosen folder's path as the dialog gave it, or an empty array when the user cancels.
// Nothing of the chosen folder is read: chosenFolderBytes gives its real bytes.
QByteArray chooseFolder(const QString& caption);
// The real bytes of a folder that chooseFolder gave (also when a name is not valid UTF-8, which
// a dialog may hand back as text that lost them). Reads the disk: off the window's thread.
// Raises PlatformError when those bytes cannot be told.
QByteArray chosenFolderBytes(const QByteArray& chosen);

// Hands an address to the user's default program (browser, mail program). The outcome is not
// reported: a desktop without a handler simply opens nothing.
void openAddress(const QUrl& address);
