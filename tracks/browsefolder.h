#pragma once

#include <QByteArray>
#include <cstdint>

class QString;

// The shell's option bit for choosing only file-system folders.
inline constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 0x0001;

// Lets the user choose a folder; returns its full path ending with "/", or an empty array when
// the user cancels. The root stays "/".
QByteArray BrowseFolder(const QString& Title, std::uint32_t Flags);
