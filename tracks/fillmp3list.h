#pragma once

#include <QByteArray>

class TStrings;

// Replaces List with the names of Folder's entries that match "*.mp3" (any letter case, any
// kind of entry, hidden ones too), in the file system's order. Folder ends with "/". A folder
// that cannot be read leaves the list empty; nothing is reported.
void FillMp3List(const QByteArray& Folder, TStrings& List);
