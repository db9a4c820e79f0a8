/*
 * Finds tags from the end of the file inwards, each one found moving back the end before which the
 * next is sought.
 */
#include "tags/taglayout.h"

#include "tags/tagregion.h"

#include <cstring>
#include <sys/stat.h>

TagLayout locateTags(int fd) {
    TagLayout layout;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return layout;
    layout.regular = true;
    layout.size = st.st_size;
    std::int64_t end = layout.size;
    // A file shorter than a trailer holds none; nothing of it is interpreted.
    if (end >= std::int64_t(Id3v1Size)) {
        const std::optional<QByteArray> trailer = readFileAt(fd, end - Id3v1Size, Id3v1Size);
        if (trailer && trailer->startsWith("TAG")) {
            layout.id3v1.emplace();
            std::memcpy(layout.id3v1->data(), trailer->constData(), Id3v1Size);
            end -= Id3v1Size;
        }
    }
    // In a file of 1000 bytes with a trailer, end is 872 here; an APE tag at 700 makes the ID3v2
    // search end at 700.
    if ((layout.ape = findApeTag(fd, end)))
        end = layout.ape->tagAt;
    layout.appendedId3v2At = findAppendedId3v2(fd, end);
    return layout;
}
