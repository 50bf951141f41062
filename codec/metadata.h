#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"

// The metadata blocks a picture carries besides its pixels (EXIF, XMP, IPTC)
// as each format frames them, and the checks every block read passes. Blocks
// are hostile data: every offset is bounds-checked, nothing is followed twice.
namespace img::codec {

// JPEG's APP1 prefixes.
inline constexpr char exifSignature[] = "Exif\0";  // with the array's own 0: "Exif\0\0", 6 bytes
inline constexpr std::size_t exifSignatureSize = 6;
inline constexpr char xmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its 0: 29 bytes
inline constexpr std::size_t xmpSignatureSize = sizeof xmpSignature;
// PNG's iTXt keyword of an XMP packet.
inline constexpr char xmpKeyword[] = "XML:com.adobe.xmp";

// An EXIF block is kept as a TIFF header and its directories, without
// JPEG's "Exif\0\0": strips that prefix where a writer put it (some WebP
// files have it).
std::vector<std::uint8_t> exifBlock(const std::uint8_t* data, std::size_t size);

// Empty when the EXIF block can be kept; otherwise why not: a header that is
// no TIFF header, a directory or value outside the block, a directory reached
// twice, more directories than any camera writes.
std::string exifFault(const std::vector<std::uint8_t>& exif);

// The block as it is written with a picture of width x height that is
// already upright: Orientation 1, the pixel dimension tags set to the
// picture's size, or taken out where the size does not fit their type.
std::vector<std::uint8_t> exifForWriting(const std::vector<std::uint8_t>& exif, std::int32_t width,
                                         std::int32_t height);

// TIFF keeps EXIF as tags of its own first directory (Make, Model,
// Copyright, ...) and pointers to the Exif and GPS directories: an EXIF
// block of those tags, in the file's byte order; empty where there are none
// or they cannot all be read.
std::vector<std::uint8_t> exifFromTiff(const std::uint8_t* data, std::size_t size);
// The same from a file of size bytes read by offsets: fetch(offset, n, out)
// fills out with n bytes from offset, false where it cannot.
using TiffBytes = std::function<bool(std::uint64_t offset, std::size_t size, std::uint8_t* out)>;
std::vector<std::uint8_t> exifFromTiff(std::uint64_t size, const TiffBytes& fetch);
// Adds the block's tags to a whole TIFF file that has none of them, when
// both have the same byte order (the writer picks the block's).
void addExifToTiff(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& exif);
// The same for a file of size bytes read by offsets and written as it
// goes: the bytes to append at its end (tail) and the offset of the new
// first directory, for the header's bytes 4 to 7; false where nothing is added.
bool exifForTiff(std::uint64_t size, const TiffBytes& fetch, const std::vector<std::uint8_t>& exif,
                 std::vector<std::uint8_t>& tail, std::uint32_t& firstDirectory);
bool exifBigEndian(const std::vector<std::uint8_t>& exif);

// The IPTC records of a JPEG APP13 segment (after its marker and length):
// Photoshop's image resource 0x0404. Empty where there is none.
std::vector<std::uint8_t> iptcFromPhotoshop(const std::uint8_t* data, std::size_t size);
// The APP13 segment's content that holds the IPTC records.
std::vector<std::uint8_t> photoshopWithIptc(const std::vector<std::uint8_t>& iptc);

// A PNG text chunk's keyword and text (Latin-1 unless utf8), kept as UTF-8.
void addText(Metadata& metadata, const char* keyword, const char* text, std::size_t length, bool utf8);
// The chunk that holds a text: tEXt where it is ASCII, else iTXt; false for a
// keyword PNG does not allow (1 to 79 printable characters, no spaces at
// either end).
bool pngTextChunk(const std::string& keyword, const std::string& text, const char*& type,
                  std::vector<std::uint8_t>& data);
inline constexpr char commentKeyword[] = "Comment";

// Checks every block read: a hostile EXIF block is dropped with a warning.
void checkMetadata(Metadata& metadata);
// The metadata as written with the picture: the EXIF block as exifForWriting
// gives it.
Metadata metadataForWriting(const Metadata& metadata, std::int32_t width, std::int32_t height);

// The profile's description ("Display P3"), empty where it has none or it
// cannot be read.
std::string iccProfileName(const std::vector<std::uint8_t>& profile);

}  // namespace img::codec
