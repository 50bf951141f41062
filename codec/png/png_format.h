#pragma once
#include <cstdint>

// What the PNG reader and writer share.
namespace img::codec {

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace img::codec
