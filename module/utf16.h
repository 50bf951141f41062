#pragma once
#include <string>

namespace img::module {

// Converts a zero-terminated UTF-16 string to UTF-8, for opening files by
// their wide-character paths. Throws img::Error on an unpaired surrogate.
std::string utf16ToUtf8(const char16_t* text);

}  // namespace img::module
