/*
 * Hands out the version and the built-in format names as C strings.
 */
#include <string>

#include "codec/registry.h"
#include "image/io.hpp"
#include "image/version.h"

namespace img {

const char* version() { return IMAGE_VERSION_STRING; }

const char* formats() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string names = codec::builtInFormats();
    return names.c_str();
}

}  // namespace img
