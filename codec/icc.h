#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "filters/profile.h"

namespace img::codec {

// Reads a matrix/TRC RGB profile through Little CMS (built in where
// IMAGE_HAVE_LCMS is set). Returns the reason it cannot, empty on success.
std::string readMatrixShaper(const std::vector<std::uint8_t>& profile, MatrixShaper& out);

}  // namespace img::codec
