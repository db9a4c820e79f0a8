#pragma once

#include <QByteArray>
#include <QString>

// The legacy 8-bit code page that Windows uses for the user's locale language ("CP1251" for
// Russian, ...), taken from LC_ALL, else LC_CTYPE, else LANG; "CP1252" when none names one.
QByteArray legacyCodePage();

// Decodes bytes in a single-byte code page; a byte the page does not define becomes U+FFFD.
QString decodeCodePage(const QByteArray& bytes, const QByteArray& codePage);

// Decodes bytes in the charset of the C library's current locale (for strftime's output).
QString decodeLocaleText(const QByteArray& bytes);
