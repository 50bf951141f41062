#include "image/io.hpp"
#include "image/version.h"

namespace img {

const char* version() { return IMAGE_VERSION_STRING; }

// Where the codec layer's table of formats will answer.
const char* formats() { return "bmp"; }

}  // namespace img
