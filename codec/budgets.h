#pragma once
#include <cstdint>

// What a picture file may make a reader do beyond its pixels, so that no file
// costs much more than the picture it really holds: the budgets of the
// formats' readers, beside the system's limits in image/limits.hpp.
namespace img {

// GIF and WebP: the canvas of an animation beyond its first frame, 2^22
// pixels of background at most, so that a small frame on a claimed huge
// screen fails before the screen is allocated.
constexpr std::int64_t maxCanvasBackground = std::int64_t{1} << 22;

// The metadata a picture carries to the next write (its ICC profile, EXIF,
// XMP, IPTC and texts) in all: a quarter of the 64 MiB a file may cost
// beyond its picture, as a block is held up to four times on its way from
// one file to the next (the reader's library, the reader, the writer, the
// writer's library). Past it, blocks are dropped with a warning, the
// largest first (the metadata limit).
constexpr std::int64_t maxMetadataBytes = std::int64_t{16} << 20;

// PNG: the text chunks kept (tEXt, zTXt, iTXt; sPLT is skipped unread),
// inflated, the ICC profile and EXIF in all, priced before libpng inflates
// them, within the metadata limit; and the count of text chunks kept. Only
// the chunks before the image data are kept: those after it are passed over
// unread and unpriced.
constexpr std::int64_t maxPngMetadataBytes = maxMetadataBytes;
constexpr std::int32_t maxPngTextChunks = 1024;

// PNM: a PAM header line holds at most this many bytes (the header line
// limit); a comment line may be of any length, passed over unkept, as are
// the comments of the other PNM headers.
constexpr std::int32_t maxPamHeaderLine = 4096;

// JPEG: every scan of a progressive or multi-scan file decodes the blocks it
// covers; in all they may cover each block of the picture this many times
// (real encoders: about 3 to 12), plus 2^20 blocks for small pictures.
constexpr std::int32_t maxJpegPassesPerBlock = 32;

// TIFF: the picture's pixels per byte of strip or tile data present in the
// file, plus 2^18 pixels for small pictures; bilevel pictures (one bit a
// pixel: deflate reaches about 8000, LZW more) eight times as many.
constexpr std::int64_t maxTiffPixelsPerByte = 16384;
constexpr std::int64_t maxTiffBilevelPixelsPerByte = 8 * maxTiffPixelsPerByte;
// The fax codings (CCITT RLE, Group 3 and 4, JBIG) spend as little as a bit
// on a blank row, whatever its width: their rows per byte present, plus 4096,
// in place of the pixels (the unpacked samples are counted all the same).
constexpr std::int64_t maxTiffFaxRowsPerByte = 8;
// And its unpacked samples' bytes per byte present, plus 1 MiB, by the most
// each coding unpacks a byte to: deflate 1032 (258 bytes from 2 bits),
// LZW 4096 (a string of at most 4096 bytes from a code of 9 to 12 bits),
// PackBits 64 (128 bytes from 2); the others (JPEG, zstd, ...) more.
constexpr std::int64_t maxTiffUnpackedPerByte = 32768;
constexpr std::int64_t maxTiffDeflateUnpackedPerByte = 1032;
constexpr std::int64_t maxTiffLzwUnpackedPerByte = 4096;
constexpr std::int64_t maxTiffPackBitsUnpackedPerByte = 64;

// HEIC and AVIF: a grid (or overlay) picture is composed of the tiles its
// references name, and a reference may name one tile many times: its
// picture holds at most this many pixels a byte of the file, plus 2^22
// pixels (the grid limit). Camera grids hold a few pixels a byte.
constexpr std::int64_t maxHeifGridPixelsPerByte = 16384;

// HEIC and AVIF: libheif's own bound on either side, given to it.
constexpr std::int32_t maxHeifSide = 32768;

// JPEG XL: a picture made of several layers (frames blended into the one
// shown) is composed by libjxl on buffers of its own at the canvas's size,
// about 16 bytes a pixel and 4 more for each layer. Such a picture is read
// only where that and the picture fit 4 x the picture + 64 MiB (the layer
// limit).
constexpr std::int64_t jxlLayerBytesPerPixel(int layers) { return 16 + 4 * std::int64_t{layers}; }

}  // namespace img
