#pragma once

#include <QByteArray>
#include <QString>

// Tag text of an exact length (ID3v2 text marked ISO-8859-1, APE items) for display: valid
// UTF-8 is shown as UTF-8; anything else is read in the legacy code page of the user's locale
// language.
QString decodeTagText(const QByteArray& text);
// A fixed-size field (ID3v1's 30 bytes), which taggers that write UTF-8 cut where it is full:
// as decodeTagText, but it also counts as UTF-8 when the field's end cut off its last
// multi-byte character, provided it holds a whole one before.
QString decodeFieldText(const QByteArray& field);

// Whether bytes are UTF-8, allowing only the start of one multi-byte character cut off by the
// end; length is the bytes of whole characters (0, with valid false, when they are not UTF-8).
struct Utf8Check {
    bool valid = false;        // all bytes (but a cut last character) form UTF-8
    int length = 0;            // bytes of whole characters
    bool hasMultiByte = false; // at least one whole character of two or more bytes
};
Utf8Check checkUtf8(const QByteArray& bytes);
