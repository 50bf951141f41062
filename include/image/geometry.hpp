#pragma once
#include "image/export.h"

namespace img {

struct IMG_API Vector2 {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Vector2&, const Vector2&) = default;
};

// One line of a morph's line pairs, from p1 to p2, in pixel coordinates.
struct LineSegment {
    Vector2 p1;
    Vector2 p2;

    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

}  // namespace img
