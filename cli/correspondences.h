#pragma once
#include <cstdint>
#include <vector>

#include "image/pixel_algebra.h"

namespace img {

struct LineSegment {
    Vector2 p1;
    Vector2 p2;

    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

// Reads a correspondences file (text): a count, then per correspondence four
// numbers for a line of the current picture and four for the matching line
// of the destination picture, each group p1.x p1.y p2.x p2.y. Numbers are
// read in single precision and widened. Throws img::Error naming the file,
// and the correspondence where it is one, for a file that cannot be opened,
// a negative count or one the file is too short to hold, and a missing,
// malformed or infinite number; the results are then left untouched.
void readCorrespondences(const char* path, std::int32_t& lineCount, std::vector<LineSegment>& sourceLines,
                         std::vector<LineSegment>& destinationLines);

}  // namespace img
