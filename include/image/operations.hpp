#pragma once
// The operations of the tool, one function each, with the option's values.
// Every one throws img::Error naming what is wrong; where it says the
// picture is untouched on failure, it checks everything before it writes.
#include <cstdint>
#include <vector>

#include "image/export.h"
#include "image/geometry.hpp"
#include "image/picture.hpp"

namespace img {

// --- filters: in place, the picture keeps its size ---

// Blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1
// brightens. Rounds to nearest, alpha included.
IMG_API void brightness(Image& image, double factor);

// Blends every pixel with an opaque gray of the picture's mean luminance,
// taken from the picture as it was before the call.
IMG_API void contrast(Image& image, double factor);

// Blends every pixel with the opaque gray of its own luminance. Grays are not
// fixed points: luminance runs 0..254, not 0..255.
IMG_API void saturation(Image& image, double factor);

// Each colour component c becomes 255 * (c / 255)^(1 / gammaValue),
// truncated and clamped; alpha is untouched.
IMG_API void gamma(Image& image, double gammaValue);

// Reduces each colour component to one of 2^nbits levels; alpha untouched.
IMG_API void quantize(Image& image, int nbits);

// Quantizes like quantize, with one random offset per pixel (from -1 to just
// under 0.5 of a level) drawn from std::rand(), which is never seeded here.
// Draws exactly one number per pixel, in index order.
IMG_API void randomDither(Image& image, int nbits);

// Quantizes each colour component to 2^nbits levels and spreads the error
// of every pixel over its unvisited neighbours (7/16 right, 3/16 below left,
// 5/16 below, 1/16 below right). Alpha untouched. Throws img::Error, with
// the picture unchanged, when the error planes cannot be allocated.
IMG_API void floydSteinbergDither(Image& image, int nbits);

// Gaussian blur in place, recursive like every mirror-mode convolution.
// A mask size below 2 leaves the picture unchanged; one above
// blurMaskSizeCeiling is an img::Error, the picture untouched. Any mask up
// to it is defined on any picture: taps that fall outside are skipped.
IMG_API void blur(Image& image, int maskSize);

// Crispens in place with a fixed 3 x 3 kernel (divisor 7, so uniform areas
// keep their value); recursive like every mirror-mode convolution.
IMG_API void sharpen(Image& image);

// Turns every pixel white (255) where the Sobel gradient magnitude exceeds
// the threshold, black (0) elsewhere; alpha is kept. The verdict picture is
// shifted one pixel up and to the left against the input. Throws img::Error,
// the picture untouched, when the two gradient copies cannot be allocated.
IMG_API void edgeDetect(Image& image, int threshold);

// Canny's edges: white (255) on the lines, black (0) elsewhere; alpha is
// kept. The luma of grayscale, a 5 x 5 binomial blur (1 4 6 4 1 each way,
// rounded), Sobel gradients, a pixel kept where its gradient magnitude
// exceeds low and is a ridge across the edge, and the kept pixels joined
// (through their eight neighbours) to one above high. Integer arithmetic
// throughout; the rule, to the bit, is in the manual page. Throws
// img::Error unless 0 <= low <= high.
IMG_API void canny(Image& image, int low, int high);

// Thins the black pixels (luma below 128) to lines one pixel wide (Zhang
// and Suen's two steps, repeated until neither takes a pixel away); the
// picture becomes black on white, alpha kept.
IMG_API void thin(Image& image);

// Keeps the colour family (green, blue or red) chosen by a one-pass majority
// vote over the classified pixels and turns every other pixel into the opaque
// gray of its luminance. Throws img::Error, with the picture unchanged, when
// the class array cannot be allocated.
IMG_API void fun(Image& image);

// Every colour component c becomes 255 - c; alpha is kept.
IMG_API void negate(Image& image);

// Every pixel becomes the gray of its luma
// (19595 r + 38470 g + 7471 b + 32768) >> 16: the weights sum to 2^16, so
// black stays 0, white 255 and every gray itself. Alpha is kept.
IMG_API void grayscale(Image& image);

// --- geometry ---

// Top to bottom, in place.
IMG_API void flip(Image& image);

// Left to right, in place.
IMG_API void flop(Image& image);

// A new picture turned clockwise by degrees. Whole multiples of 90 move
// every pixel exactly (the sides swap for odd ones). Any other angle
// resamples about the centre with the sampling method (0 nearest, 1 hat,
// 2 cubic), colour weighted by alpha, onto the smallest canvas that holds the
// whole turned picture; the uncovered corners are (0, 0, 0, 0). Its
// sampling method is 0. Throws img::Error for an angle that is not finite,
// and UnknownSamplingMethod for a method other than 0, 1 and 2 where it
// resamples. The rule, to the bit, is in the manual page.
IMG_API ImagePtr rotate(const Image& image, double degrees);

// --- resampling ---

// A new picture holding the width x height rectangle whose top-left pixel
// is (x, y), all four components. Its sampling method is 0. Throws
// img::Error when the rectangle does not lie inside the picture.
IMG_API ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height);

// A new sx x sy picture, every pixel sampled from the source with the
// source's sampling method and scale factors sx / width, sy / height. Its
// own sampling method is 0. Throws img::Error for a negative size, and
// UnknownSamplingMethod at the first pixel for a method other than 0, 1, 2.
IMG_API ImagePtr resize(const Image& image, std::int32_t sx, std::int32_t sy);

// A new picture, the largest within boxWidth x boxHeight with the picture's
// aspect ratio (a box side of 0 leaves that side free), resampled with a
// Lanczos-3 kernel widened by the shrink factor, edges extended; a flat
// picture stays exactly flat. Its sampling method is 0. Throws img::Error
// for a negative side, a 0 x 0 box and a picture without pixels. Colour is
// weighted by alpha (a fully transparent result has colour 0); with every
// alpha 255 that is the plain weighted sum. The rule, to the bit, is in the
// manual page.
IMG_API ImagePtr thumbnail(const Image& image, std::int32_t boxWidth, std::int32_t boxHeight);

// A new picture of both sides times factor, rounded to nearest (at least
// 1), filtered as thumbnail filters. Throws img::Error for a factor that is
// not above 0 and finite, and for a result beyond the picture limits.
IMG_API ImagePtr scale(const Image& image, double factor);

// A new width x height picture: the picture scaled to fill the box keeping
// its aspect ratio (the other side rounded to nearest), filtered as
// thumbnail filters, and its centre cropped (the left and top margins are
// the smaller halves). Throws img::Error for a side below 1 and for a
// picture without pixels.
IMG_API ImagePtr cover(const Image& image, std::int32_t width, std::int32_t height);

// A new width x height picture: the picture scaled to fit within the box
// (thumbnail's size and filter), laid over a canvas of colour and centred
// (the left and top margins are the smaller halves). Laying over is
// source-over in integers: an opaque pixel replaces the canvas, a canvas of
// alpha 0 takes the pixel as it is. Throws img::Error as cover does.
IMG_API ImagePtr pad(const Image& image, std::int32_t width, std::int32_t height, Pixel colour);

// Moves the picture inside its own frame by (tx, ty), in place: positive tx
// to the right, positive ty down; the uncovered band becomes (0, 0, 0, 255).
// Whole offsets move pixels, alpha included. Fractional offsets resample
// under method 1 (3 x 3 hat taps) or 2 (9 x 9 cubic taps), keeping alpha;
// under any other method they are rounded to whole pixels.
IMG_API void shift(Image& image, double tx, double ty);

// --- composition ---

// Sets each pixel's alpha to 255 minus the blue of the mask pixel with the
// same index (white is transparent, black opaque); colours stay. Throws
// img::Error when the mask has fewer pixels than the image.
IMG_API Image& alphaFromMask(Image& image, const Image& mask);

// Lays top over bottom with `over`, pixel by pixel, the top-left corners
// together, and writes the result to output, which has bottom's size and may
// be bottom itself. Where top does not reach, output gets bottom's pixel.
IMG_API Image& composite(const Image& bottom, const Image& top, Image& output);

// A new picture of the pictures side by side, left to right (or, down, one
// above the other, top to bottom), each at its own size and centred across
// (its first margin the smaller half), gap pixels apart, laid over a canvas
// of background (source-over as pad lays). Throws img::Error for no
// pictures, a gap below 0 and a result beyond the picture limits.
IMG_API ImagePtr appendPictures(const std::vector<const Image*>& pictures, bool down, std::int32_t gap,
                                Pixel background);

// A contact sheet: the pictures row by row in a grid of columns, each cell
// exactly pad(picture, cellWidth, cellHeight, background), gap pixels between
// the cells and around them, the rest background. Throws img::Error for no
// pictures, fewer than 1 column, a gap below 0, a cell side below 1 and a
// sheet beyond the picture limits.
IMG_API ImagePtr montage(const std::vector<const Image*>& pictures, std::int32_t columns, std::int32_t cellWidth,
                         std::int32_t cellHeight, std::int32_t gap, Pixel background);

// Field morphing by line pairs: interpolates each line pair at t, warps
// source from sourceLines and destination from destinationLines onto the
// interpolated lines, and cross-dissolves the two at t. Both pictures are
// read under source's sampling method, each in its own coordinates and with
// its border extended, so no black from outside enters the blend. The result
// has source's size; with no lines it is a plain cross-dissolve. Throws
// img::UnknownSamplingMethod for a method other than 0, 1 and 2.
IMG_API ImagePtr morph(const Image& source, const Image& destination, std::int32_t lineCount,
                       const LineSegment* sourceLines, const LineSegment* destinationLines, double t);

}  // namespace img
