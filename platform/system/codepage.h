#pragma once

#include <QByteArray>
#include <QString>

// The legacy ANSI code page that Windows uses for the user's locale ("CP1251" for Russian,
// "CP949" for Korean, "CP950" for Chinese in Taiwan, ...), taken from LC_ALL, else LC_CTYPE,
// else LANG; "CP1252" when none names one.
QByteArray legacyCodePage();

// Decodes bytes in a single- or double-byte code page; a byte the page does not define becomes
// U+FFFD, and a double-byte character cut off at the end is dropped.
QString decodeCodePage(const QByteArray& bytes, const QByteArray& codePage);

// Decodes bytes in the charset of the C library's current locale (for strftime's output).
QString decodeLocaleText(const QByteArray& bytes);
