/*
 * Decides whether tag bytes are UTF-8 or text in the legacy code page, and decodes them
 * accordingly. Both decoders rely on checkUtf8 and differ in how they treat a last character that
 * is cut off.
 */
#include "tags/tagtext.h"

#include "platform/system/codepage.h"

Utf8Check checkUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = static_cast<int>(bytes.size());
    Utf8Check result;
    int i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int need;
        unsigned int min, cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // min is the smallest code point that needs this many bytes. The overlong pair C0 80
            // gives cp 0, below 0x80, and is refused further down.
            need = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return {};
        }
        int j = 1;
        for (; j <= need && i + j < n; ++j) {
            if ((p[i + j] & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        if (j <= need) {
            // Cut off by the end of the bytes: acceptable only as the very last character.
            result.valid = true;
            // For the bytes 61 C3, i is 1 and no second byte follows, so length is 1 and the C3 is
            // left out.
            result.length = i;
            return result;
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        result.hasMultiByte = true;
        i += need + 1;
    }
    result.valid = true;
    result.length = n;
    return result;
}

QString decodeTagText(const QByteArray& text) {
    const Utf8Check utf8 = checkUtf8(text);
    if (utf8.valid && utf8.length == text.size())
        return QString::fromUtf8(text);
    return decodeCodePage(text, legacyCodePage());
}

QString decodeFieldText(const QByteArray& field) {
    const Utf8Check utf8 = checkUtf8(field);
    // Without hasMultiByte, a legacy "caf\xe9" would pass as UTF-8 and lose its last letter: E9
    // looks like the start of a three-byte character, giving length 3 of 4.
    if (utf8.valid && (utf8.length == field.size() || utf8.hasMultiByte))
        return QString::fromUtf8(field.constData(), utf8.length);
    return decodeCodePage(field, legacyCodePage());
}
