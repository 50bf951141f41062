/*
 * Enlarges a bundled BMP to 6000 by 4000 and adds repeatable noise, once on the first call; later
 * calls return the same picture.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "codec/bmp/bmp.h"
#include "image/io.hpp"

namespace img::bench {

const Image& bigPicture() {
    static const Image picture = [] {
        std::FILE* f = std::fopen(IMAGE_SAMPLES "/coffee.bmp", "rb");
        if (!f) throw std::runtime_error("cannot open the bundled sample");
        ImagePtr sample = readBmp(f);
        std::fclose(f);
        const int width = 6000, height = 4000;
        Image big(width, height);
        std::uint32_t noise = 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Pixel p = sample->at(x * sample->width / width, y * sample->height / height);
                // A fixed seed repeats the same sequence on each run; bits 16 to 18 give 0 to 7,
                // so d runs from -3 to 4, and the clamp stops 254 + 4 from wrapping.
                noise = noise * 1103515245u + 12345u;
                const int d = static_cast<int>((noise >> 16) & 7) - 3;
                auto jitter = [d](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c + d, 0, 255)); };
                big.at(x, y) = Pixel{jitter(p.r), jitter(p.g), jitter(p.b), 255};
            }
        return big;
    }();
    return picture;
}

}  // namespace img::bench
