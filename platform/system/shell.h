#pragma once

#include <QByteArray>

class QString;
class QUrl;

// The desktop's folder chooser, showing folders only. Returns the chosen folder's path as raw
// bytes (its real bytes also when a name is not valid UTF-8), or an empty array when the user
// cancels; raises PlatformError when those bytes cannot be told.
QByteArray chooseFolder(const QString& caption);

// Hands an address to the user's default program (browser, mail program). The outcome is not
// reported: a desktop without a handler simply opens nothing.
void openAddress(const QUrl& address);
