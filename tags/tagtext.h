#pragma once

#include <QByteArray>
#include <QString>

// Tag text for display: valid UTF-8 is shown as UTF-8 (also when the field's end cut off its
// last multi-byte character, provided it holds a whole one before); anything else is read in
// the legacy code page of the user's locale language.
QString decodeTagText(const QByteArray& field);

// Length of the valid UTF-8 prefix of bytes, and whether what follows it is only the start of
// one multi-byte character cut off by the end; -1 in length when the bytes are not UTF-8.
struct Utf8Check {
    bool valid = false;        // all bytes (but a cut last character) form UTF-8
    int length = 0;            // bytes of whole characters
    bool hasMultiByte = false; // at least one whole character of two or more bytes
};
Utf8Check checkUtf8(const QByteArray& bytes);
