#pragma once
#include <cstdint>

#include "core/value_range.h"

// The values appendPictures and montage take, which -append's and
// -montage's rows check with the same words.
namespace img {

inline constexpr ValueRange appendGaps{0, INT32_MAX, "append: gap {value} is below {min}"};
inline constexpr ValueRange montageColumns{1, INT32_MAX, "montage: {value} columns; at least {min}"};
inline constexpr ValueRange montageGaps{0, INT32_MAX, "montage: gap {value} is below {min}"};

}  // namespace img
