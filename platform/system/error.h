#pragma once

#include <stdexcept>
#include <string>

// The one exception type of the program: raised by a platform call that failed, carrying the
// failing library's own text (UTF-8). The application's error handler shows it.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& text) : std::runtime_error(text) {}
};

// Raises a PlatformError with text, or with "Unknown error code" where the failing layer gave
// none.
[[noreturn]] inline void raisePlatformError(const std::string& text) {
    throw PlatformError(text.empty() ? std::string("Unknown error code") : text);
}
