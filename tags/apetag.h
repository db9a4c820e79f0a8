#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// An APEv2 tag at the end of a file, as its footer places it.
struct ApeLocation {
    std::int64_t itemsAt = 0;   // the first item
    std::int64_t itemsSize = 0; // the items, footer not counted
    std::int64_t tagAt = 0;     // its header, or its first item without one
    std::uint32_t itemCount = 0;
};
// The tag whose footer ends at end, or nothing where the footer is damaged or claims more than
// the file.
std::optional<ApeLocation> findApeTag(int fd, std::int64_t end);

// One item: its key and where its value lies; a damaged item ends the list.
struct ApeItem {
    QByteArray key; // upper case
    bool binary = false;
    std::int64_t valueAt = 0; // in the file
    std::int64_t valueSize = 0;
};
// The items the player shows (its six fields and the covers) among the first thousand.
std::vector<ApeItem> readApeItems(int fd, const ApeLocation& tag);
// An item's value, or nothing when it is larger than maxBytes.
std::optional<QByteArray> readApeValue(int fd, const ApeItem& item, std::int64_t maxBytes);

// A text item's values, parted by zeros (UTF-8, else the locale's legacy code page).
QStringList apeValues(const QByteArray& value);

// Where an ID3v2 tag appended at end starts (its footer ending there), or -1.
std::int64_t findAppendedId3v2(int fd, std::int64_t end);
