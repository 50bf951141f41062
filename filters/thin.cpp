// Zhang and Suen's thinning of the black pixels to lines one pixel wide,
// each step deciding all its pixels from the picture as the step began.
#include <cstdint>
#include <vector>

#include "core/pixel.h"
#include "image/operations.hpp"

namespace img {

void thin(Image& image) {
    const std::int32_t w = image.width, h = image.height;
    if (image.pixelCount == 0) return;
    // Black is luma below 128, on a grid with a white border of one pixel.
    const std::int32_t stride = w + 2;
    std::vector<std::uint8_t> black(static_cast<std::size_t>(stride) * (h + 2), 0);
    const auto cell = [&](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y + 1) * stride + (x + 1); };
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) black[cell(x, y)] = luma(image.at(x, y)) < 128;

    // The eight neighbours from north, clockwise.
    const std::ptrdiff_t s = stride;
    const std::ptrdiff_t around[8] = {-s, -s + 1, 1, s + 1, s, s - 1, -1, -s - 1};
    std::vector<std::size_t> deleted;
    for (bool changed = true; changed;) {
        changed = false;
        for (int step = 0; step < 2; ++step) {
            deleted.clear();
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x) {
                    const std::size_t c = cell(x, y);
                    if (!black[c]) continue;
                    int p[8], count = 0, rises = 0;
                    for (int k = 0; k < 8; ++k) count += p[k] = black[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + around[k])];
                    for (int k = 0; k < 8; ++k) rises += !p[k] && p[(k + 1) % 8];
                    if (count < 2 || count > 6 || rises != 1) continue;
                    // p[0] north, p[2] east, p[4] south, p[6] west.
                    const bool keep = step == 0 ? (p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])
                                                : (p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]);
                    if (!keep) deleted.push_back(c);
                }
            for (const std::size_t c : deleted) black[c] = 0;
            changed = changed || !deleted.empty();
        }
    }
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            Pixel& p = image.at(x, y);
            p.r = p.g = p.b = black[cell(x, y)] ? 0 : 255;
        }
}

}  // namespace img
