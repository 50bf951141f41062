#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A matrix/TRC RGB profile as the file's ICC block gives it: what the
// readers take from a profile, and what -profile converts by.
namespace img {

// From a stored value in 0..1 to linear light.
struct ToneCurve {
    // 0..4: the ICC parametric function of that number, params g a b c d e f;
    // -1: the table, entries 0..65535 spread evenly over 0..1.
    int type = 0;
    double params[7] = {1, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint16_t> table;
};

struct MatrixShaper {
    // The red, green and blue colorants: the XYZ (D50) of each full channel.
    double colorants[3][3] = {};
    ToneCurve curves[3];
};

}  // namespace img

namespace img::codec {

// Reads a matrix/TRC RGB profile through Little CMS (built in where
// IMAGE_HAVE_LCMS is set). Returns the reason it cannot, empty on success.
std::string readMatrixShaper(const std::vector<std::uint8_t>& profile, MatrixShaper& out);

}  // namespace img::codec
