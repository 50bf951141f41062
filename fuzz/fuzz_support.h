#pragma once
// Helpers shared by the fuzz targets: memory streams and a cheap look at what
// a picture's header claims, so a target can skip inputs whose work explodes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace img::fuzz {

// A read-only stream over the bytes that cannot seek, like a pipe, and that
// hands out at most a few bytes per read so short reads are exercised.
std::FILE* openPipeStream(const std::uint8_t* data, std::size_t size);

// A seekable read-only stream over a copy of the bytes, like a file.
std::FILE* openFileStream(const std::uint8_t* data, std::size_t size);

// The sizes a picture's header claims (|width|, |height|), in any format the
// readers know; none when the bytes hold no header we can make sense of.
std::optional<std::pair<std::int64_t, std::int64_t>> claimedSizes(const std::uint8_t* data, std::size_t size);

// The pixel count a header claims, 0 without a header.
std::int64_t claimedPixels(const std::uint8_t* data, std::size_t size);
// The frames an animation claims by its structure alone (GIF image
// descriptors, WebP ANMF chunks); 1 for a still picture.
std::int64_t claimedFrames(const std::uint8_t* data, std::size_t size);

// True when a few bytes may legitimately describe a huge picture: a BMP
// header naming a run-length compression, or any compressed format.
bool claimsRunLength(const std::uint8_t* data, std::size_t size);

// A fresh directory for the files a target writes; removed at exit.
const std::string& scratchDirectory();

}  // namespace img::fuzz
