/*
 * Lists the entries of a folder whose names end in a given suffix, sorted without regard to case.
 * Names stay raw bytes from readdir to the result, and only ASCII letters are folded, so bytes of
 * multi-byte characters are compared as they are.
 */
#include "platform/dirsearch.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>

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
    // Without this test the tail pointer would start before the name. An empty suffix passes and
    // matches every name.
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

// NTFS orders names by their upper-cased form; byte order of UTF-8 follows code points.
bool lessIgnoringCase(const QByteArray& a, const QByteArray& b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a.constData());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.constData());
    const std::size_t n = static_cast<std::size_t>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = upper(pa[i]), cb = upper(pb[i]);
        // Folding to upper case matters for the characters between the cases: "ab" sorts before
        // "a_", since B is 66 and the underscore 95.
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::memcmp(pa, pb, n) < 0; // same but for case: a stable, total order
}

} // namespace

std::vector<QByteArray> findEntries(const QByteArray& folder, const QByteArray& extension) {
    std::vector<QByteArray> names;
    DirHandle dir(opendir(folder.isEmpty() ? "." : folder.constData()));
    // A folder that cannot be opened gives the same empty list as one without matches.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::size_t length = std::strlen(entry->d_name);
        if (endsWithIgnoringCase(entry->d_name, length, extension))
            names.emplace_back(entry->d_name, static_cast<int>(length));
    }
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return names;
}
