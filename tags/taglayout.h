#pragma once

#include "tags/apetag.h"
#include "tags/id3v1.h"

#include <array>
#include <cstdint>
#include <optional>

// Where a file's tags sit, found once for every reader: the ID3v1 trailer in the last 128
// bytes; before it (or at the end without one) an APEv2 tag; before that (or where the APE tag
// would end) an appended ID3v2 tag. The ID3v2 tag at the start is its readers' to find.
struct TagLayout {
    bool regular = false; // a regular file: anything else holds no tag
    std::int64_t size = 0;
    std::optional<std::array<unsigned char, Id3v1Size>> id3v1; // the trailer, "TAG" first
    std::optional<ApeLocation> ape;
    std::int64_t appendedId3v2At = -1;
};

// fd is only read.
TagLayout locateTags(int fd);
