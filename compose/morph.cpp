#include "compose/morph.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "compose/morph_sample.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/pixel_algebra.h"

namespace img {

namespace {

static_assert(morphB == 2.0, "the per-pixel weight squares instead of calling pow");

Vector2 operator-(const Vector2& p, const Vector2& q) { return {p.x - q.x, p.y - q.y}; }

// Exact at t = 0 and t = 1: one of the two products is then zero. A
// coordinate the same in both stays exactly itself (w * a + t * a need not
// be a), so a line the same in both pictures is its own interpolated line.
double between(double a, double b, double t) { return a == b ? a : (1.0 - t) * a + t * b; }

Vector2 between(const Vector2& p, const Vector2& q, double t) { return {between(p.x, q.x, t), between(p.y, q.y, t)}; }

double length(const Vector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The unit vector a quarter turn from the line's direction.
Vector2 unitNormal(const Vector2& direction) {
    const double l = length(direction);
    return {-direction.y / l, direction.x / l};
}

// How a line of one picture differs from the interpolated line. A pixel at
// (u, v) in the interpolated line's frame is displaced by
// offset + u * directionChange + v * normalChange: built from differences, it
// is exactly zero where the two lines coincide.
struct LineChange {
    Vector2 offset;
    Vector2 directionChange;
    Vector2 normalChange;
};

struct InterpolatedLine {
    Vector2 p1, p2, direction, normal;
    double inverseSquaredLength;
    double lengthPower;
    LineChange toSource, toDestination;
};

Vector2 displacement(const LineChange& change, double u, double v) {
    return {change.offset.x + u * change.directionChange.x + v * change.normalChange.x,
            change.offset.y + u * change.directionChange.y + v * change.normalChange.y};
}

LineChange changeFrom(const InterpolatedLine& line, const LineSegment& other) {
    const Vector2 direction = other.p2 - other.p1;
    return {other.p1 - line.p1, direction - line.direction, unitNormal(direction) - line.normal};
}

// Lines of zero length have no direction; such a pair takes no part.
std::vector<InterpolatedLine> interpolateLines(std::int32_t lineCount, const LineSegment* sourceLines,
                                               const LineSegment* destinationLines, double t) {
    std::vector<InterpolatedLine> lines;
    for (std::int32_t i = 0; i < lineCount; ++i) {
        const LineSegment& s = sourceLines[i];
        const LineSegment& d = destinationLines[i];
        InterpolatedLine line;
        line.p1 = between(s.p1, d.p1, t);
        line.p2 = between(s.p2, d.p2, t);
        line.direction = line.p2 - line.p1;
        const double l = length(line.direction);
        if (!(l > 0.0) || !(length(s.p2 - s.p1) > 0.0) || !(length(d.p2 - d.p1) > 0.0)) continue;
        line.normal = unitNormal(line.direction);
        line.inverseSquaredLength = 1.0 / (l * l);
        line.lengthPower = std::pow(l, morphP);
        line.toSource = changeFrom(line, s);
        line.toDestination = changeFrom(line, d);
        lines.push_back(line);
    }
    return lines;
}

void morphRows(const Image& source, const Image& destination, const std::vector<InterpolatedLine>& lines,
               double t, Image& result, std::int32_t firstRow, std::int32_t endRow) {
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        Pixel* out = result.pixels + static_cast<std::size_t>(y) * result.width;
        const double py = y;
        for (std::int32_t x = 0; x < result.width; ++x) {
            const double px = x;
            // The first line's displacement plus the weighted mean of how the
            // others differ from it: exact where all lines agree, as where a
            // picture is only moved.
            double weightSum = 0.0;
            Vector2 firstToSource, firstToDestination, sourceDeviation, destinationDeviation;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const InterpolatedLine& line = lines[i];
                const Vector2 d = Vector2{px, py} - line.p1;
                const double u = (d.x * line.direction.x + d.y * line.direction.y) * line.inverseSquaredLength;
                const double v = d.x * line.normal.x + d.y * line.normal.y;
                double distance;
                if (u < 0.0)
                    distance = length(d);
                else if (u > 1.0)
                    distance = length(Vector2{px, py} - line.p2);
                else
                    distance = std::fabs(v);
                const double s = line.lengthPower / (morphA + distance);
                const double weight = s * s;
                weightSum += weight;
                const Vector2 toSource = displacement(line.toSource, u, v);
                const Vector2 toDestination = displacement(line.toDestination, u, v);
                if (i == 0) {
                    firstToSource = toSource;
                    firstToDestination = toDestination;
                } else {
                    sourceDeviation.x += weight * (toSource.x - firstToSource.x);
                    sourceDeviation.y += weight * (toSource.y - firstToSource.y);
                    destinationDeviation.x += weight * (toDestination.x - firstToDestination.x);
                    destinationDeviation.y += weight * (toDestination.y - firstToDestination.y);
                }
            }
            if (weightSum > 0.0) {
                firstToSource.x += sourceDeviation.x / weightSum;
                firstToSource.y += sourceDeviation.y / weightSum;
                firstToDestination.x += destinationDeviation.x / weightSum;
                firstToDestination.y += destinationDeviation.y / weightSum;
            }
            const double sx = px + firstToSource.x, sy = py + firstToSource.y;
            const double dx = px + firstToDestination.x, dy = py + firstToDestination.y;
            out[x] = lerp(morphSample(source, sx, sy), morphSample(destination, dx, dy), t);
        }
    }
}

}  // namespace

ImagePtr morph(const Image& source, const Image& destination, std::int32_t lineCount,
               const LineSegment* sourceLines, const LineSegment* destinationLines, double t) {
    const std::int32_t method = source.samplingMethod;
    if (method < 0 || method > 2) throw UnknownSamplingMethod();
    // The sampler reads the method from the picture itself.
    std::optional<Image> destinationCopy;
    if (destination.samplingMethod != method) {
        destinationCopy.emplace(destination);
        destinationCopy->samplingMethod = method;
    }
    const Image& target = destinationCopy ? *destinationCopy : destination;

    const std::vector<InterpolatedLine> lines = interpolateLines(lineCount, sourceLines, destinationLines, t);
    auto result = std::make_unique<Image>(Image::uninitialized(source.width, source.height));

    // Each pixel depends only on its position, so any split of the rows
    // gives the same bytes.
    const std::int64_t costPerRow =
        static_cast<std::int64_t>(result->width) * (1 + static_cast<std::int64_t>(lines.size()));
    progressBegin(result->height);
    parallelFor(result->height, std::max<std::int64_t>(1, 200000 / std::max<std::int64_t>(1, costPerRow)),
                [&](std::int64_t begin, std::int64_t end) {
                    morphRows(source, target, lines, t, *result, static_cast<std::int32_t>(begin),
                              static_cast<std::int32_t>(end));
                    progressAdvance(end - begin);
                });
    return result;
}

}  // namespace img
