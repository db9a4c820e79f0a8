#pragma once

#include <QByteArray>
#include <future>
#include <vector>

class TStrings;

// Replaces List with the names of Folder's entries that match "*.mp3" (any letter case, any
// kind of entry, hidden ones too), in the file system's order. Folder ends with "/". A folder
// that cannot be read leaves the list empty; nothing is reported.
void FillMp3List(const QByteArray& Folder, TStrings& List);
// The same, noting from the same listing the names of the images that covers are given
// (cover, folder, front, album; .jpg, .jpeg, .png; any letter case) in Covers.
void FillMp3List(const QByteArray& Folder, TStrings& List, std::vector<QByteArray>& Covers);

// A listing of Folder begun on a thread of its own, so that it runs while the window is made;
// filling a list from it waits for it to end.
struct Mp3Listing {
    std::vector<QByteArray> tracks;
    std::vector<QByteArray> covers;
};
std::future<Mp3Listing> BeginMp3Listing(const QByteArray& Folder);
// As FillMp3List(Folder, List, Covers), from a listing begun before.
void FillMp3List(std::future<Mp3Listing>& Listing, TStrings& List,
                 std::vector<QByteArray>& Covers);

// The names that a cover beside the tracks may have, in the order they are preferred.
const std::vector<QByteArray>& CoverNames();
