#include "platform/system/dirsearch.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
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

// The key NTFS sorts a name by: its UTF-16 code units after simple upper-casing, compared unit
// by unit. From the first byte that is not valid UTF-8 on, the bytes follow as themselves,
// above every code unit.
std::vector<char32_t> sortKey(const QByteArray& name) {
    const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
    const auto n = static_cast<std::size_t>(name.size());
    std::vector<char32_t> key;
    key.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            key.push_back(upper(c));
            ++i;
            continue;
        }
        std::size_t need;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0)
            need = 1, min = 0x80, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            need = 2, min = 0x800, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            need = 3, min = 0x10000, cp = c & 0x07;
        else
            break;
        if (i + need >= n)
            break;
        std::size_t j = 1;
        for (; j <= need && (p[i + j] & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (p[i + j] & 0x3F);
        if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            break;
        if (cp < 0x10000) {
            key.push_back(QChar::toUpper(cp));
        } else { // a surrogate pair, compared as it is
            key.push_back(QChar::highSurrogate(cp));
            key.push_back(QChar::lowSurrogate(cp));
        }
        i += need + 1;
    }
    for (; i < n; ++i)
        key.push_back(0x10000 + p[i]);
    return key;
}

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
    // Each key is made once; names equal but for case keep a stable, total order by bytes.
    std::vector<std::pair<std::vector<char32_t>, QByteArray>> keyed;
    keyed.reserve(names.size());
    for (QByteArray& name : names)
        keyed.emplace_back(sortKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].second);
    return names;
}
