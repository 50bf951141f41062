#pragma once
// Reading and writing pictures and the data files the operations take.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/export.h"
#include "image/geometry.hpp"
#include "image/picture.hpp"
#include "image/picture_info.hpp"

namespace img {

// What a reader may know of a picture's next step: a thumbnail within
// thumbnailWidth x thumbnailHeight (as thumbnail() takes them; 0 x 0 when
// nothing is known). A JPEG may then be decoded at 1/2, 1/4 or 1/8 of its
// size, where that is still at least twice the thumbnail's size on both axes
// and gives the same thumbnail size (doc/image.1, THUMBNAILS); the thumbnail
// of that picture is then the result, the same on every machine.
// A -crop right after the read gives its rectangle (cropWidth 0 when there
// is none): a decoder that can (a TIFF, by its strips or tiles; a PNG, PNM
// or baseline JPEG, stopping after its last row) then reads only that part,
// in a chain that streams.
struct IMG_API ReadHint {
    std::int32_t thumbnailWidth = 0;
    std::int32_t thumbnailHeight = 0;
    std::int32_t cropX = 0;
    std::int32_t cropY = 0;
    std::int32_t cropWidth = 0;
    std::int32_t cropHeight = 0;
    // Only the facts of the file are wanted (an -info right after the read,
    // nothing after it needing the pixels): a decoder that can (a TIFF)
    // reads its headers only, and tells alpha from its colour type.
    bool factsOnly = false;
    // Only the first frame of an animation, or the first page, is wanted
    // (the chain writes one picture and works on no frame): a decoder that
    // can (GIF, WebP, TIFF) decodes no other, but counts them.
    bool firstFrameOnly = false;
};

// Pictures of any built-in format (formats() names them), told by
// their first bytes. Failures throw img::InputError (img::OutputError when
// writing), or img::OutOfMemory.
//
// From an open stream at the picture's first byte: the reader's message as
// it is, or "cannot read <name>: <reason>" when the stream fails.
IMG_API ImagePtr readPicture(std::FILE* stream, const std::string& name);
// The same, telling what the file carried besides the pixels (its warnings
// after its name), knowing the picture's next step where given.
IMG_API ImagePtr readPicture(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next = {});
IMG_API ImagePtr readPicture(const char* path, PictureInfo& info, const ReadHint& next = {});
// To an open stream in info's format, with its resolution, profile and quality.
IMG_API void writePicture(const Image& image, std::FILE* stream, const PictureInfo& info);
// From a file: "cannot open <path>: <reason>", or the reader's message
// after "<path>: ".
IMG_API ImagePtr readPicture(const char* path);
// From the bytes of a whole file in memory.
IMG_API ImagePtr readPicture(const void* data, std::size_t size);
IMG_API ImagePtr readPicture(const void* data, std::size_t size, PictureInfo& info);
// To a file in the format of its extension, in any case (those -o lists in
// doc/image.1; checkPictureFileName refuses another), replacing an existing one
// only by a complete new file (a temporary file in the same folder, renamed
// over it, with its permissions; a symbolic link is followed).
IMG_API void writePicture(const Image& image, const char* path, const PictureInfo& info = {});
// Replaces the file at path only by a complete new one, as writePicture
// does: write fills a temporary file beside it, which then takes its name.
// Where write throws or anything fails, the file is as it was, and the
// failure (img::Error) passes on.
IMG_API void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write);
// Throws img::UnsupportedFormat where the file name's extension names no
// format this build writes.
IMG_API void checkPictureFileName(const char* path);
// Whether the named format ("gif") holds several frames or pages: gif, webp
// and tiff. Throws img::UnsupportedFormat as checkFormatName does.
IMG_API bool holdsFrames(const std::string& format);
// Throws img::UnsupportedFormat where the name ("png") is no format this build writes.
IMG_API void checkFormatName(const char* format);
// The bytes of a file in the named format ("bmp", "png", ...), with info's
// resolution, profile and quality (its format unused).
IMG_API std::vector<std::uint8_t> encodePicture(const Image& image, const char* format, const PictureInfo& info = {});

// The facts of a picture read with info, as -info writes them: one line
// per fact ("size: 640 x 480"), or one JSON object (doc/image.1, -info).
IMG_API std::string pictureFacts(const Image& image, const PictureInfo& info, bool json);

// Reads a correspondences file (text) for morph: a count, then per
// correspondence four numbers for a line of the current picture and four for
// the matching line of the destination picture, each group p1.x p1.y p2.x
// p2.y. Numbers are read in single precision and widened. Throws img::Error
// naming the file, and the correspondence where it is one, for a file that
// cannot be opened, a negative count, one beyond maxCorrespondenceCount or
// one the file is too short to hold, and a missing, malformed or infinite
// number; the results are then left untouched.
IMG_API void readCorrespondences(const char* path, std::int32_t& lineCount, std::vector<LineSegment>& sourceLines,
                                 std::vector<LineSegment>& destinationLines);

// The library's version at run time, "MAJOR.MINOR.PATCH" (image/version.h
// has it at compile time).
IMG_API const char* version();
// The picture formats built in, space-separated: "bmp ...".
IMG_API const char* formats();

// For a program's main, never a library's host: SIGINT, SIGTERM and SIGHUP
// remove the temporary files of the pictures being written (beside their
// targets), then end the process by the same signal (status 128 + signal).
// A signal already ignored stays ignored. Does nothing on Windows.
IMG_API void removeTemporariesOnSignals();

// For a program whose standard error is its own: the lines some format
// libraries write there of themselves (libjxl's, on each fault it meets)
// are kept off it, the reader's message being the one that says what is
// wrong. Without this call standard error is never touched.
IMG_API void keepLibraryLinesOffStandardError();

}  // namespace img
