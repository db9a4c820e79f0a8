#pragma once

#include "tags/tagregion.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>

// An ID3v2 tag's header (2.2, 2.3 or 2.4).
struct Id3v2Header {
    int version = 0; // 2, 3 or 4
    int flags = 0;
    std::int64_t size = 0; // what follows the header, footer not counted
    bool footer() const { return version == 4 && (flags & 0x10); }
    std::int64_t totalSize() const { return 10 + size + (footer() ? 10 : 0); }
};

// The header in ten bytes that start "ID3", or nothing.
std::optional<Id3v2Header> parseId3v2Header(const QByteArray& ten);

// One frame of a tag, where its body lies; nothing of it is read yet.
struct Id3v2Frame {
    QByteArray id;       // four characters; 2.2's three-letter ids by their later names
    quint16 flags = 0;   // as stored: 2.3's and 2.4's bits differ
    std::int64_t at = 0; // the body, in the frames' region
    std::int64_t size = 0;
};

// The frames of one tag: its region (from just after its header, as long as the tag or the
// file, whichever ends first) decoded as the header says (a tag unsynchronised as a whole is
// decoded in memory, its first 8 MB at most), the extended header stepped over.
class Id3v2Frames {
public:
    Id3v2Frames(int fd, std::int64_t tagAt, std::int64_t fileSize, const Id3v2Header& header);

    // Calls visit for each frame in order until it returns false. A frame whose header is
    // damaged (a size of 0, or past the file, an id that is no id) is dropped and the walk goes
    // on at the next sound header; 2.4 sizes written as plain numbers (as some taggers did) are
    // taken as they fit. A frame that runs past the tag's end, though the file holds all it
    // says it has, is read up to the tag's end (taggers that miscounted), unless it is a
    // picture. Frames inside chapters and tables of contents are never visited.
    void walk(const std::function<bool(const Id3v2Frame&)>& visit) const;

    // A frame's content as written: unsynchronisation undone, a compressed frame inflated.
    // Nothing for an encrypted or damaged frame, or one larger than maxBytes either way.
    std::optional<QByteArray> content(const Id3v2Frame& frame, std::int64_t maxBytes) const;

    int version() const { return header_.version; }

private:
    int headerSize() const { return header_.version == 2 ? 6 : 10; }
    // The frame whose header is at pos, if its id is one, of size (-1: as declared; -2: only
    // whether one is there, nothing of it filled in).
    std::optional<Id3v2Frame> frameAt(std::int64_t pos, std::int64_t size = -1) const;
    std::int64_t sizeAt(std::int64_t pos, bool plain) const;
    // Whether what starts at pos is where a frame may end: the end, padding or a sound header.
    bool endsWell(std::int64_t pos) const;
    bool soundHeaderAt(std::int64_t pos) const;
    std::int64_t nextSoundHeader(std::int64_t from, std::int64_t* budget) const;
    // The size of the frame at pos cut at the tag's end, where cutting it is right; else -1.
    std::int64_t cutAtTheEnd(std::int64_t pos) const;

    Id3v2Header header_;
    std::optional<TagRegion> region_;
    std::int64_t framesAt_ = 0;
    std::int64_t fileAfterTag_ = 0; // bytes of the file past the region (none for a copy)
};
