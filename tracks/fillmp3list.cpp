#include "tracks/fillmp3list.h"

#include "platform/system/dirsearch.h"
#include "platform/system/strings.h"

void FillMp3List(const QByteArray& Folder, TStrings& List) {
    List.clear();
    for (const QByteArray& name : findEntries(Folder, ".mp3"))
        List.add(name);
}

const std::vector<QByteArray>& CoverNames() {
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> out;
        for (const char* stem : {"cover", "folder", "front", "album"})
            for (const char* extension : {".jpg", ".jpeg", ".png"})
                out.push_back(QByteArray(stem) + extension);
        return out;
    }();
    return names;
}

void FillMp3List(const QByteArray& Folder, TStrings& List, std::vector<QByteArray>& Covers) {
    List.clear();
    Covers.clear();
    for (const QByteArray& name : findEntries(Folder, ".mp3", CoverNames(), &Covers))
        List.add(name);
}
