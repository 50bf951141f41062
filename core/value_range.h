#pragma once
#include <cstdint>
#include <string>

namespace img {

// The whole numbers a value may take, and what is said of one outside them.
// Declared once, beside the operation that has the rule: the option table's
// row checks the value with it, and so does the operation where it is
// called directly.
struct ValueRange {
    std::int64_t min;
    std::int64_t max;
    // The refusal, with {value}, {min}, {max} and {n} (the value's place
    // among the row's values, from 1) filled in; null where the row's own
    // code checks the value with others and says so (a colour's four).
    const char* refusal = nullptr;

    constexpr bool holds(std::int64_t value) const { return value >= min && value <= max; }
    // Throws img::Error with the refusal where the value is outside.
    void check(std::int64_t value, int n = 0) const;
};

}  // namespace img
