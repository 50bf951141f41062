#pragma once
// How far the option words under way have got, for a progress line.
#include <cstdint>

#include "image/export.h"

namespace img {

struct Progress {
    const char* option;  // the option word being applied; "" outside applyOptions
    std::int64_t done;   // of its operation's work, in units of the operation's choice
    std::int64_t total;  // 0 where the operation does not say
};

// Safe to call from any thread at any time; the counters are relaxed atomics,
// so a reading may be a moment old.
IMG_API Progress progressNow();

}  // namespace img
