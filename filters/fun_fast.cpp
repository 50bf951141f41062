#include "filters/fun_fast.h"

#include <cstring>
#include <memory>
#include <new>

#include "filters/component_table.h"
#include "filters/fun.h"
#include "image/error.h"
#include "image/parallel.h"

namespace img {

void funFast(Image& image) {
    const auto count = static_cast<std::size_t>(image.pixelCount);
    const std::unique_ptr<char[]> classes(new (std::nothrow) char[count]);
    if (!classes) throw Error("not enough memory for the colour classes");

    parallelFor(image.pixelCount, std::int64_t{1} << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t j = begin; j < end; ++j)
            classes[static_cast<std::size_t>(j)] = colourClass(image.pixels[j]);
    });

    // The vote, in index order. Unclassified pixels do not vote, and most
    // of a photograph is unclassified: skip them eight at a time.
    std::uint64_t unclassified8;
    std::memset(&unclassified8, 'x', sizeof unclassified8);
    char candidate = 'x';
    int votes = 1;
    std::size_t j = 0;
    while (j < count) {
        if (j + 8 <= count) {
            std::uint64_t eight;
            std::memcpy(&eight, &classes[j], sizeof eight);
            if (eight == unclassified8) {
                j += 8;
                continue;
            }
        }
        const char c = classes[j++];
        if (c == 'x') continue;
        if (c == candidate) {
            ++votes;
        } else if (--votes < 1) {
            candidate = c;
            votes = 1;
        }
    }

    parallelFor(image.pixelCount, std::int64_t{1} << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            if (classes[static_cast<std::size_t>(i)] == candidate) continue;
            const std::uint8_t l = luminance(image.pixels[i]);
            image.pixels[i] = Pixel{l, l, l, 255};
        }
    });
}

}  // namespace img
