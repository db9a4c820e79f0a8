/*
 * Finds tags that end at a given offset of a file, working backwards from their footers, and reads
 * an APE tag's items. The location from findApeTag goes to readApeItems, which notes where each
 * value lies without reading it. readApeValue then reads one value within the caller's bound, and
 * apeValues splits a text value.
 */
#include "tags/apetag.h"

#include "tags/tagregion.h"
#include "tags/tagtext.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t littleEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// Items looked at, however many the tag says it has: real tags hold some tens.
constexpr std::uint32_t MaxItems = 1000;

// The items the player shows: its six fields and the covers.
bool shown(const QByteArray& upperKey) {
    for (const char* key : {"TITLE", "ARTIST", "ALBUM", "YEAR", "GENRE", "COMMENT"}) {
        if (upperKey == key)
            return true;
    }
    return upperKey.startsWith("COVER ART");
}

} // namespace

std::optional<ApeLocation> findApeTag(int fd, std::int64_t end) {
    const std::optional<QByteArray> footer = readFileAt(fd, end - 32, 32);
    if (!footer || !footer->startsWith("APETAGEX"))
        return std::nullopt;
    // This size leaves out the header: with end 1000, size 232 and a header, the items take 200
    // bytes from 768 and the tag starts at 736.
    const std::int64_t size = littleEndian(footer->constData() + 12); // items and footer
    const std::uint32_t count = littleEndian(footer->constData() + 16);
    const bool header = littleEndian(footer->constData() + 20) & 0x80000000u;
    if (size < 32 || size > end)
        return std::nullopt;
    ApeLocation at;
    at.itemsSize = size - 32;
    at.itemsAt = end - size;
    at.tagAt = at.itemsAt - (header ? 32 : 0);
    at.itemCount = count;
    // An item takes at least 9 bytes, 8 for its size and flags and one for the key's zero, so 200
    // bytes cannot hold more than 22.
    if (at.tagAt < 0 || count > std::uint64_t(at.itemsSize) / 9)
        return std::nullopt;
    return at;
}

std::vector<ApeItem> readApeItems(int fd, const ApeLocation& tag) {
    std::vector<ApeItem> items;
    const TagRegion region(fd, tag.itemsAt, tag.itemsSize);
    std::int64_t pos = 0;
    for (std::uint32_t i = 0; i < std::min(tag.itemCount, MaxItems); ++i) {
        const std::optional<QByteArray> head = region.read(pos, 8);
        if (!head)
            break;
        const std::int64_t size = littleEndian(head->constData());
        const std::uint32_t flags = littleEndian(head->constData() + 4);
        // The key: printable ASCII up to a zero, 2 to 255 characters.
        QByteArray key;
        std::int64_t at = pos + 8;
        for (int c; (c = region.byteAt(at)) > 0 && key.size() < 256; ++at)
            key += char(c);
        if (region.byteAt(at) != 0 || key.size() < 2 || key.size() > 255)
            break;
        const std::int64_t valueAt = at + 1;
        // Checked before pos moves, so that a damaged size cannot carry the walk out of the items.
        if (size > region.size() - valueAt)
            break;
        pos = valueAt + size;
        key = key.toUpper();
        // Flag bits 1 and 2 hold the value's kind, 1 being binary. The offset, relative to the
        // items until here, becomes one in the file.
        if (shown(key))
            items.push_back({std::move(key), ((flags >> 1) & 3) == 1, tag.itemsAt + valueAt, size});
    }
    return items;
}

std::optional<QByteArray> readApeValue(int fd, const ApeItem& item, std::int64_t maxBytes) {
    if (item.valueSize > maxBytes)
        return std::nullopt;
    return readFileAt(fd, item.valueAt, item.valueSize);
}

QStringList apeValues(const QByteArray& value) {
    QStringList out;
    for (const QByteArray& part : value.split('\0')) {
        // Doubled or trailing zeros give no empty values.
        if (!part.isEmpty())
            out << decodeTagText(part);
    }
    return out;
}

std::int64_t findAppendedId3v2(int fd, std::int64_t end) {
    const std::optional<QByteArray> footer = readFileAt(fd, end - 10, 10);
    if (!footer || !footer->startsWith("3DI"))
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(footer->constData()) + 6;
    const std::int64_t size = std::int64_t(p[0] & 0x7F) << 21 | std::int64_t(p[1] & 0x7F) << 14 |
                              std::int64_t(p[2] & 0x7F) << 7 | std::int64_t(p[3] & 0x7F);
    // The size counts neither the 10-byte header nor the 10-byte footer: with end 1000 and size
    // bytes 0, 0, 2, 1 (257), the tag starts at 723.
    const std::int64_t start = end - 20 - size;
    const std::optional<QByteArray> head = readFileAt(fd, start, 3);
    return head && *head == "ID3" ? start : -1;
}
