#pragma once
// Pictures made to cost far more than they hold: each fault of this kind that
// was found by hand, as a generator, so that a test can make the large ones
// without keeping megabytes in the repository. fuzz/make_hostile writes them
// all out at their full sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace img::fuzz {

using Bytes = std::vector<std::uint8_t>;

// A 1 x 1 gray PNG holding `chunks` compressed text chunks (zTXt, or iTXt
// under the XMP keyword), each inflating to `inflated` bytes.
Bytes pngTextBomb(int chunks, std::size_t inflated, bool itxt = false);

// A 1 x 1 gray PNG holding the same ICC profile of `profileSize` bytes
// `copies` times.
Bytes pngRepeatedProfile(int copies, std::size_t profileSize);

// A flat gray progressive JPEG of width x height pixels holding `scans` scans:
// its AC scans repeated after the first ones.
Bytes jpegManyScans(int width, int height, int scans);

// An 8-bit gray TIFF claiming width x height pixels with one strip of
// `stripBytes` bytes (deflate-compressed by its tag).
Bytes tiffClaimingMore(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes);

// A GIF whose screen is width x height with one 1 x 1 frame.
Bytes gifSmallFrameOnLargeScreen(std::uint16_t width, std::uint16_t height);

// A 24-bit BMP header of 54 bytes claiming width x height pixels and
// holding none (a negative height: top row first, so a chain streams it).
Bytes bmpWithoutPixels(std::int32_t width, std::int32_t height);

// A 1 x 1 gray PNG whose eXIf chunk holds one directory of `entries`
// ImageWidth entries, none of which fits a picture's width (each is two
// SHORTs): a write takes every one of them out.
Bytes pngExifOfManyEntries(int entries);

// A JPEG XL still of `layers` 8 x 8 layers on a canvas of side x side.
Bytes jxlLayersOnCanvas(std::uint32_t side, int layers);

// A HEIC grid of rows x columns references to one flat tile of tileSide x
// tileSide pixels; with `brokenLast` the last names an item the file does
// not hold. The grid's picture is as large as its tiles unless `pictureSide`
// says otherwise.
Bytes heicGridOfOneTile(int tileSide, int rows, int columns, bool brokenLast, int pictureSide = 0);

// A GIF of `frames` flat frames of side x side, each covering the screen.
Bytes gifFlatFrames(std::uint16_t side, int frames);

struct HostileCase {
    std::string name;
    Bytes bytes;
};

// Every case at the size it was found at.
std::vector<HostileCase> hostileCases();

// The same kinds of file, small: seeds for the budget fuzzer.
std::vector<HostileCase> hostileSeeds();

}  // namespace img::fuzz
