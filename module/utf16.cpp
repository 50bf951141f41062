/*
 * Decodes UTF-16 one code point at a time, joining surrogate pairs, and appends each as one to
 * four UTF-8 bytes. An unpaired surrogate throws, so no partial string is returned.
 */
#include "module/utf16.h"

#include "image/error.hpp"

namespace img::module {

std::string utf16ToUtf8(const char16_t* text) {
    std::string out;
    for (const char16_t* s = text; *s; ++s) {
        char32_t c = *s;
        if (c >= 0xDC00 && c <= 0xDFFF) throw Error("malformed UTF-16 path (lone low surrogate)");
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading s[1] stays in bounds because *s is not the terminator; a terminator there is
            // outside the low range and throws.
            const char32_t low = s[1];
            if (low < 0xDC00 || low > 0xDFFF) throw Error("malformed UTF-16 path (lone high surrogate)");
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++s;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace img::module
