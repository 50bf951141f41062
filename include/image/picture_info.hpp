#pragma once
// The one record of what a picture file carries besides its first picture:
// its metadata blocks, what its reader told of it, its further frames and
// how the next write goes. The readers fill it and the writers read it, in
// the library as in the API, so nothing is copied from one form to another.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/export.h"
#include "image/picture.hpp"

namespace img {

// What a file declares of its colours, where its reader tells it: gray or
// colour, with alpha or without. A chain carries it through each option's
// effect, and PNM writes that form (doc/image.1, -o).
struct IMG_API ColourType {
    bool known = false;
    bool gray = false;
    bool alpha = false;
};

// The blocks passed on to the files written from a picture, where the
// format written stores them.
struct IMG_API PictureMetadata {
    double xResolution = 0.0;  // pixels per metre, 0 where unknown
    double yResolution = 0.0;
    std::vector<std::uint8_t> iccProfile;
    // EXIF as a TIFF header and its directories (without JPEG's
    // "Exif\0\0"), the XMP packet, the IPTC records; empty where absent.
    // An EXIF block is written with Orientation 1 and the picture's own size.
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> iptc;
    // Text chunks and comments as keyword and UTF-8 text: PNG's tEXt, zTXt
    // and iTXt (but XMP), JPEG's comments (keyword "Comment").
    std::vector<std::pair<std::string, std::string>> texts;
};

// Facts of the file read, told by its reader and never written: its EXIF or
// TIFF orientation (already applied to the pixels), bits per sample, frames.
struct IMG_API FileFacts {
    int orientation = 1;
    int bitsPerSample = 8;
    int frames = 1;
    // The file's colour type, where the reader tells it; a chain's writes
    // pass it on, and PNM then writes that form instead of the one its
    // colours would pick.
    ColourType colourType;
    // Where only the file's headers were read (ReadHint::factsOnly): its
    // picture's size, upright, and whether its colour type holds alpha; the
    // picture itself is then a stand-in of 1 x 1 that nothing after reads.
    bool headersOnly = false;
    std::int32_t fileWidth = 0;
    std::int32_t fileHeight = 0;
    bool fileAlpha = false;
    // What the reader dropped and why ("the EXIF block is dropped: ..."),
    // for the front end to warn of.
    std::vector<std::string> warnings;
};

// The frames of an animation (GIF, WebP) or the pages of a TIFF after the
// first, which is the picture itself. Each frame is whole, as it is shown:
// drawn on the canvas over what the frames before it left there. Written
// again by the formats that hold several frames (GIF, WebP, TIFF).
struct IMG_API PictureFrames {
    std::vector<Image> moreFrames;
    // The frames after the first that the reader counted but did not decode
    // (ReadHint::firstFrameOnly).
    std::size_t framesNotRead = 0;
    std::size_t frameCount() const { return moreFrames.size() + framesNotRead + 1; }
    // Of every frame, the first too, in milliseconds; empty for pages.
    std::vector<std::int32_t> delays;
    // Times the animation plays: 0 for ever.
    std::int32_t loops = 0;
};

// How a picture is written.
struct IMG_API WriteSettings {
    // Of lossy writes (JPEG, WebP, HEIC, AVIF, JPEG XL), 1..100; 100, or
    // lossless at any quality, writes WebP, HEIC, AVIF and JPEG XL lossless.
    int quality = 90;
    bool lossless = false;
    int bmpDepth = 24;  // of BMP writes: 24, or 1, 4 or 8 with a table of the picture's colours (-bmp-depth)
    // Hears what a write leaves out and why (a profile too large for JPEG);
    // unset, the write leaves it out without a word.
    std::function<void(const std::string& message)> warn;
};

// All of it, and what only the API's reads and writes need: the format read
// (or to write to a stream) and what -strip leaves out.
struct IMG_API PictureInfo : PictureMetadata, FileFacts, PictureFrames, WriteSettings {
    std::string format = "bmp";  // the format read in, as formats() names it
    // Writes leave out every profile and metadata block (-strip).
    bool strip = false;
    // Or only these (-strip with a list): a sum of StripPart values.
    enum StripPart : unsigned {
        StripGps = 1,  // EXIF's GPS directory and XMP's location properties
        StripExif = 2,
        StripXmp = 4,
        StripIptc = 8,
        StripIcc = 16,
        StripComments = 32,  // text chunks and comments
    };
    unsigned stripParts = 0;
};

}  // namespace img
