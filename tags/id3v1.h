#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>

// The ID3v1 trailer: the last 128 bytes of a file.
struct Id3v1Tag {
    QByteArray title;        // offset 3, 30 bytes
    QByteArray artist;       // offset 33, 30 bytes
    QByteArray album;        // offset 63, 30 bytes
    QByteArray year;         // offset 93, 4 bytes
    QByteArray comment;      // offset 97, 30 bytes
    unsigned char genre = 0; // offset 127
};

inline constexpr std::size_t Id3v1Size = 128;

// The tag held by a trailer, or nothing when there are not 128 bytes or the marker is not
// "TAG" (case-sensitive). Each field ends before its first zero byte; nothing is trimmed.
std::optional<Id3v1Tag> parseId3v1(const unsigned char* trailer, std::size_t size);
