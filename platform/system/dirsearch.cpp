#include "platform/system/dirsearch.h"

#include <QChar>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool endsWithIgnoringCase(const char* name, std::size_t length, const QByteArray& suffix) {
    const auto n = static_cast<std::size_t>(suffix.size());
    if (length < n)
        return false;
    const char* tail = name + (length - n);
    for (std::size_t i = 0; i < n; ++i) {
        if (upper(static_cast<unsigned char>(tail[i])) !=
            upper(static_cast<unsigned char>(suffix[static_cast<int>(i)])))
            return false;
    }
    return true;
}

// The key NTFS sorts a name by, unit by unit: its UTF-16 code units after simple
// upper-casing. From the first byte that is not valid UTF-8 on, the bytes follow as themselves,
// above every code unit. Walked unit by unit, without a vector per name.
class KeyUnits {
public:
    explicit KeyUnits(const QByteArray& name)
        : p_(reinterpret_cast<const unsigned char*>(name.constData())),
          end_(p_ + name.size()) {}

    // The next unit; 0 past the end, below every unit, as no name holds a NUL.
    char32_t next() {
        if (low_ != 0)
            return std::exchange(low_, 0);
        if (p_ == end_)
            return 0;
        const unsigned char c = *p_;
        if (c < 0x80 && !raw_) {
            ++p_;
            return upper(c);
        }
        if (!raw_ && decode())
            return unit_;
        raw_ = true;
        return 0x10000 + *p_++;
    }

private:
    // One UTF-8 sequence at p_ into unit_ (and low_ for a surrogate pair), or false.
    bool decode() {
        const unsigned char c = *p_;
        std::size_t need;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0)
            need = 1, min = 0x80, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            need = 2, min = 0x800, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            need = 3, min = 0x10000, cp = c & 0x07;
        else
            return false;
        if (std::size_t(end_ - p_) <= need)
            return false;
        std::size_t j = 1;
        for (; j <= need && (p_[j] & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (p_[j] & 0x3F);
        if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p_ += need + 1;
        if (cp < 0x10000) {
            unit_ = QChar::toUpper(cp);
        } else { // a surrogate pair, compared as it is
            unit_ = QChar::highSurrogate(cp);
            low_ = QChar::lowSurrogate(cp);
        }
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
    bool raw_ = false;
    char32_t unit_ = 0;
    char32_t low_ = 0;
};

// The key's units as bytes that compare as the units do, one to three a unit by its first
// byte's range (no code is a prefix of another): ASCII stays as it is, so an ASCII name's key
// is its upper-cased bytes.
void appendKey(const QByteArray& name, std::string& keys) {
    KeyUnits units(name);
    while (const char32_t unit = units.next()) {
        if (unit < 0x80) {
            keys.push_back(char(unit));
        } else if (unit < 0x4000) {
            keys.push_back(char(0x80 | (unit >> 8)));
            keys.push_back(char(unit & 0xFF));
        } else {
            keys.push_back(char(0xC0 | (unit >> 16)));
            keys.push_back(char((unit >> 8) & 0xFF));
            keys.push_back(char(unit & 0xFF));
        }
    }
}

// A name's place in the sort: its key in the shared buffer, and the key's first eight bytes
// as a number, which orders most pairs without a look at the buffer.
struct SortEntry {
    std::uint64_t head;
    std::uint64_t offset;
    std::uint32_t length;
    std::uint32_t index;
};

} // namespace

std::vector<QByteArray> findEntries(const QByteArray& folder, const QByteArray& extension) {
    return findEntries(folder, extension, {}, nullptr);
}

std::vector<QByteArray> findEntries(const QByteArray& folder, const QByteArray& extension,
                                    const std::vector<QByteArray>& wanted,
                                    std::vector<QByteArray>* found) {
    std::vector<QByteArray> names;
    DirHandle dir(opendir(folder.isEmpty() ? "." : folder.constData()));
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::size_t length = std::strlen(entry->d_name);
        if (endsWithIgnoringCase(entry->d_name, length, extension)) {
            names.emplace_back(entry->d_name, static_cast<int>(length));
            continue;
        }
        for (const QByteArray& name : wanted) {
            if (std::size_t(name.size()) == length &&
                endsWithIgnoringCase(entry->d_name, length, name)) {
                found->emplace_back(entry->d_name, static_cast<int>(length));
                break;
            }
        }
    }
    // Each key is made once, into one buffer; names equal in their keys keep a stable, total
    // order by their bytes.
    std::string keys;
    std::vector<SortEntry> order;
    order.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t offset = keys.size();
        appendKey(names[i], keys);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (offset + b < keys.size() ? std::uint8_t(keys[offset + b]) : 0);
        order.push_back({head, offset, std::uint32_t(keys.size() - offset),
                         std::uint32_t(i)});
    }
    const std::string_view all(keys);
    std::sort(order.begin(), order.end(), [&](const SortEntry& a, const SortEntry& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const int byKey = all.substr(a.offset, a.length).compare(all.substr(b.offset, b.length));
        return byKey != 0 ? byKey < 0 : names[a.index] < names[b.index];
    });
    std::string().swap(keys);
    std::vector<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const SortEntry& entry : order)
        sorted.push_back(std::move(names[entry.index]));
    return sorted;
}
