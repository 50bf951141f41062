#pragma once
#include <cstdint>
#include <vector>

// Changes to a kept EXIF block (a TIFF header and its directories, as
// codec/metadata.h keeps it), made in place so that every other offset of
// the block stays as it was. A block that cannot be read is left alone.
namespace img::codec {

// The block without its GPS directory: the pointer taken out of the first
// directory, and the GPS directory and its values zeroed, so that no
// coordinate is left in the bytes either.
void removeExifGps(std::vector<std::uint8_t>& exif);

// The Exif directory's ColorSpace set to 1 (sRGB) where the tag is there,
// and an Interoperability index of Adobe RGB ("R03") set to sRGB's ("R98").
void markExifSrgb(std::vector<std::uint8_t>& exif);

}  // namespace img::codec
