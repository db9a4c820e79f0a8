#pragma once

#include <array>

class QString;

// The ID3v1 genre names, by genre byte.
extern const std::array<const char*, 148> GenreNames;

// The genre byte's name, or its decimal value for a byte past the table.
QString genreText(unsigned char genre);
