/*
 * Lists a folder's ".mp3" entries, and on request its cover images, through findEntries. This is
 * done in one blocking call, or in two steps: BeginMp3Listing reads on its own thread and the last
 * FillMp3List moves the result into the list on the caller's.
 */
#include "tracks/fillmp3list.h"

#include "platform/system/dirsearch.h"
#include "platform/system/strings.h"

void FillMp3List(const QByteArray& Folder, TStrings& List) {
    List.assign(findEntries(Folder, ".mp3"));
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
    Covers.clear();
    List.assign(findEntries(Folder, ".mp3", CoverNames(), &Covers));
}

std::future<Mp3Listing> BeginMp3Listing(const QByteArray& Folder) {
    // Folder is copied, as the caller's may be gone before the thread reads it.
    return std::async(std::launch::async, [Folder] {
        Mp3Listing listing;
        listing.tracks = findEntries(Folder, ".mp3", CoverNames(), &listing.covers);
        return listing;
    });
}

void FillMp3List(std::future<Mp3Listing>& Listing, TStrings& List,
                 std::vector<QByteArray>& Covers) {
    // Waits for the read and rethrows its error before Covers or List change. The future is spent
    // afterwards, so each listing can be taken once.
    Mp3Listing listing = Listing.get();
    Covers = std::move(listing.covers);
    List.assign(std::move(listing.tracks));
}
