#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The legacy code page of tag text: the one this start was given (SORVELIN_TAG_CODEPAGE, which
// --tag-codepage sets), else the ANSI code page that Windows uses for the user's locale
// ("CP1251" for Russian, "CP949" for Korean, "CP950" for Chinese in Taiwan, ...), taken from
// LC_ALL, else LC_CTYPE, else LANG; "CP1252" when none names one.
QByteArray legacyCodePage();

// The code page a user names, by its number or a usual name in any letter case ("1251",
// "cp1251", "windows-1251"; "866", "ibm866"; "koi8-r"; "936", "gbk"; ...), as iconv names it;
// nothing for a name that is none of the pages tag text may be in.
std::optional<QByteArray> codePageNamed(const QByteArray& name);
// Those pages' names, for a message that lists them.
QByteArray codePageNames();

// Decodes bytes in a single- or double-byte code page; a byte the page does not define becomes
// U+FFFD, and a double-byte character cut off at the end is dropped.
QString decodeCodePage(const QByteArray& bytes, const QByteArray& codePage);

// Decodes bytes in the charset of the C library's current locale (for strftime's output).
QString decodeLocaleText(const QByteArray& bytes);
