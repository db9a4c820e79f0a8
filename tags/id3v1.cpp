/*
 * Checks a trailer's size and marker, then cuts its fields out at fixed offsets as raw bytes, with
 * no text decoding.
 */
#include "tags/id3v1.h"

#include <cstring>

static QByteArray field(const unsigned char* trailer, std::size_t offset, std::size_t length) {
    const char* begin = reinterpret_cast<const char*>(trailer + offset);
    const void* zero = std::memchr(begin, 0, length);
    // A value that fills its field has no zero byte, so a 30-byte title is kept whole.
    const std::size_t n =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : length;
    return QByteArray(begin, static_cast<int>(n));
}

std::optional<Id3v1Tag> parseId3v1(const unsigned char* trailer, std::size_t size) {
    // The size is tested first, so the marker is not read from a shorter buffer.
    if (size != Id3v1Size || std::memcmp(trailer, "TAG", 3) != 0)
        return std::nullopt;
    Id3v1Tag tag;
    tag.title = field(trailer, 3, 30);
    tag.artist = field(trailer, 33, 30);
    tag.album = field(trailer, 63, 30);
    tag.year = field(trailer, 93, 4);
    // In ID3v1.1 a zero at comment byte 28 ends the comment before the track number.
    tag.comment = field(trailer, 97, 30);
    tag.genre = trailer[127];
    return tag;
}
