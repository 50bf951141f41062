#include "filters/fun.h"

#include <memory>
#include <new>

#include "filters/fun_fast.h"
#include "filters/stages.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

namespace {

// Single precision with 1.15f agrees with the integer tests
// 100 * G > 115 * (R + B) and so on over all byte values; double with 1.15
// would not (G 115 against R + B 100, for one).
bool dominates(int c, int others) {
    constexpr float W = 1.15f;
    return static_cast<float>(c) > W * static_cast<float>(others);
}

}  // namespace

char colourClass(const Pixel& p) {
    if (dominates(p.g, p.r + p.b)) return 'g';
    if (dominates(p.b, p.r + p.g)) return 'b';
    if (dominates(p.r, p.g + p.b)) return 'r';
    return 'x';
}

void fun(Image& image) {
    if (executionPath() == ExecutionPath::Fast) return funFast(image);
    const auto count = static_cast<std::size_t>(image.pixelCount);
    const std::unique_ptr<char[]> classes(new (std::nothrow) char[count]);
    if (!classes) throw OutOfMemory("not enough memory for the colour classes");

    // One-pass vote: a differing class that brings the votes below 1 takes
    // over at once with one vote.
    char candidate = 'x';
    int votes = 1;
    for (std::size_t j = 0; j < count; ++j) {
        const char c = colourClass(image.pixels[j]);
        classes[j] = c;
        if (c == 'x') continue;
        if (c == candidate) {
            ++votes;
        } else if (--votes < 1) {
            candidate = c;
            votes = 1;
        }
    }

    for (std::size_t j = 0; j < count; ++j) {
        if (classes[j] == candidate) continue;
        const std::uint8_t l = luminance(image.pixels[j]);
        image.pixels[j] = Pixel{l, l, l, 255};
    }
}

// The vote over the rows kept as they pass, in the picture's order, then
// the graying band by band.
pipeline::StagePtr funStage() {
    struct Vote {
        char candidate = 'x';
        int votes = 1;
    };
    auto vote = std::make_shared<Vote>();
    return std::make_unique<pipeline::StoredStage>(
        [vote](const Pixel* rows, std::int32_t count, std::int32_t width) {
            const std::int64_t n = static_cast<std::int64_t>(count) * width;
            for (std::int64_t j = 0; j < n; ++j) {
                const char c = colourClass(rows[j]);
                if (c == 'x') continue;
                if (c == vote->candidate) {
                    ++vote->votes;
                } else if (--vote->votes < 1) {
                    vote->candidate = c;
                    vote->votes = 1;
                }
            }
        },
        nullptr,
        [vote](Image& band) {
            const auto gray = [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    if (colourClass(band.pixels[i]) == vote->candidate) continue;
                    const std::uint8_t l = luminance(band.pixels[i]);
                    band.pixels[i] = Pixel{l, l, l, 255};
                }
            };
            if (executionPath() == ExecutionPath::Reference) gray(0, band.pixelCount);
            else parallelFor(band.pixelCount, std::int64_t{1} << 16, gray);
        });
}

}  // namespace img
