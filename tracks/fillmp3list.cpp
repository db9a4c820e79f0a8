#include "tracks/fillmp3list.h"

#include "platform/system/dirsearch.h"
#include "platform/system/strings.h"

void FillMp3List(const QByteArray& Folder, TStrings& List) {
    List.clear();
    for (const QByteArray& name : findEntries(Folder, ".mp3"))
        List.add(name);
}
