/*
 * Finds a leading colour class by a running vote, then turns the pixels of other classes gray and
 * opaque. The class array links the two passes, so graying starts only after the vote has settled
 * the candidate.
 */
#include "filters/fun_fast.h"

#include <memory>
#include <new>

#include "filters/component_table.h"
#include "filters/fun.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

void funFast(Image& image) {
    const auto count = static_cast<std::size_t>(image.pixelCount);
    const std::unique_ptr<char[]> classes(new (std::nothrow) char[count]);
    if (!classes) throw OutOfMemory("not enough memory for the colour classes");

    // The vote, in index order, without branches: the classes of a picture
    // change too often for a branch to be guessed well.
    char candidate = 'x';
    int votes = 1;
    // From the initial x with one vote, the classes g, g, r, r leave g with 1, g with 2, g with 1,
    // then r with 1.
    auto vote = [&](char c) {
        const bool votesNow = c != 'x';
        const bool same = c == candidate;
        votes += votesNow ? (same ? 1 : -1) : 0;
        const bool takesOver = votesNow && !same && votes < 1;
        candidate = takesOver ? c : candidate;
        votes = takesOver ? 1 : votes;
    };
    if (threadCount() > 1) {
        // Classes on every thread, then the vote over them.
        parallelFor(image.pixelCount, std::int64_t{1} << 16, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t j = begin; j < end; ++j)
                classes[static_cast<std::size_t>(j)] = colourClass(image.pixels[j]);
        });
        // The result depends on the order of the classes, so this loop stays on one thread.
        for (std::size_t j = 0; j < count; ++j) vote(classes[j]);
    } else {
        for (std::size_t j = 0; j < count; ++j) {
            const char c = colourClass(image.pixels[j]);
            classes[j] = c;
            vote(c);
        }
    }

    parallelFor(image.pixelCount, std::int64_t{1} << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            // The first coloured pixel always displaces the initial x, so x survives only when no
            // pixel has a colour class, and then nothing is changed.
            if (classes[static_cast<std::size_t>(i)] == candidate) continue;
            const std::uint8_t l = luminance(image.pixels[i]);
            image.pixels[i] = Pixel{l, l, l, 255};
        }
    });
}

}  // namespace img
