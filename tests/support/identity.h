#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/parallel.h"
#include "core/vector_clones.h"
#include "image/picture.hpp"
#include "support/test_support.h"

namespace img::test {

// What one run of an operation gave: a picture, or the error it threw.
struct Outcome {
    Image image;
    std::string error;  // type and message; empty when it returned
};

inline Outcome runOnce(const std::function<Image()>& op) {
    Outcome outcome;
    try {
        outcome.image = op();
    } catch (const std::exception& e) {
        outcome.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    return outcome;
}

inline std::string describeDifference(const Outcome& reference, const Outcome& fast) {
    if (reference.error != fast.error) return "reference threw '" + reference.error + "', fast '" + fast.error + "'";
    const Image& a = reference.image;
    const Image& b = fast.image;
    if (a.width != b.width || a.height != b.height || a.samplingMethod != b.samplingMethod)
        return "reference " + std::to_string(a.width) + " x " + std::to_string(a.height) + " method " +
               std::to_string(a.samplingMethod) + ", fast " + std::to_string(b.width) + " x " +
               std::to_string(b.height) + " method " + std::to_string(b.samplingMethod);
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        if (std::memcmp(&a.pixels[i], &b.pixels[i], sizeof(Pixel)) != 0) {
            const Pixel& p = a.pixels[i];
            const Pixel& q = b.pixels[i];
            return "pixel (" + std::to_string(i % a.width) + ", " + std::to_string(i / a.width) + ") of " +
                   std::to_string(a.width) + " x " + std::to_string(a.height) + ": reference " +
                   std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
                   std::to_string(p.a) + ", fast " + std::to_string(q.r) + "," + std::to_string(q.g) + "," +
                   std::to_string(q.b) + "," + std::to_string(q.a);
        }
    return "";
}

// Runs op once on the reference path and then on the fast path: with the
// best instruction set the machine has, with one and with several threads
// (counts that split the work unevenly), and with each other set it has on
// several threads (a clone is a row's inner loop: how rows are split does
// not depend on it). Every run must give the same picture, byte for byte, or
// throw the same error.
inline ::testing::AssertionResult fastMatchesReference(const std::function<Image()>& op) {
    struct Restore {
        ~Restore() {
            setExecutionPath(ExecutionPath::Fast);
            setInstructionSet(std::nullopt);
        }
    } restore;
    // The counts go through a scope, as the tool's -threads does: the pool
    // keeps its workers, where setting the process's count would start and
    // join them on every call (tens of thousands of threads in a suite).
    const auto runOn = [&](int threads) {
        ExecutionContext context;
        context.threads = threads;
        const ExecutionScope scope(context);
        return runOnce(op);
    };
    setExecutionPath(ExecutionPath::Reference);
    const Outcome reference = runOn(1);
    setExecutionPath(ExecutionPath::Fast);
    const std::vector<InstructionSet> sets = instructionSets();
    for (const InstructionSet set : sets) {
        setInstructionSet(set);
        const bool best = set == sets.back();
        for (int threads : best ? std::vector<int>{1, 3, 8} : std::vector<int>{3}) {
            const std::string difference = describeDifference(reference, runOn(threads));
            if (!difference.empty())
                return ::testing::AssertionFailure()
                       << "with " << instructionSetName(set) << ", " << threads << " threads: " << difference;
        }
    }
    return ::testing::AssertionSuccess();
}

// The awkward sizes every fast path is tried on: single pixels, single rows
// and columns, odd widths and a few hundred pixels a side.
struct Size {
    std::int32_t width, height;
};
inline constexpr Size identitySizes[] = {{1, 1}, {1, 13}, {17, 1}, {2, 3}, {7, 5}, {31, 9}, {64, 33}, {301, 203}};

// An in-place operation on a random picture (alpha random too) of every
// awkward size up to maxPixels, fast against reference.
template <typename Op>
void expectFastMatchesOnEverySize(Op op, const std::string& what, std::uint32_t seed,
                                  std::int64_t maxPixels = INT32_MAX) {
    for (const Size size : identitySizes) {
        if (std::int64_t{size.width} * size.height > maxPixels) continue;
        const Image source = randomImage(size.width, size.height, seed + static_cast<std::uint32_t>(size.width), true);
        EXPECT_TRUE(fastMatchesReference([&] {
            Image image = source;
            op(image);
            return image;
        })) << what << " on " << size.width << " x " << size.height;
    }
}

}  // namespace img::test
