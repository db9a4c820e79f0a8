#pragma once

#include <QByteArray>

class QString;

// The real bytes of a path that a Qt dialog gave back as text. A name that is not valid in the
// locale's encoding comes back with U+FFFD in place of its bytes: each such name is looked up
// among its folder's entries. Raises PlatformError when no entry, or more than one, decodes to
// it, so that the bytes cannot be told.
QByteArray pathBytes(const QString& path);
