#pragma once
#include <cstdint>

namespace img::convolution {

inline int ceilLog2(std::int64_t d) {
    int l = 0;
    while ((std::int64_t{1} << l) < d) ++l;
    return l;
}

// Division by d > 0 through one multiply and a shift, exact for every
// 0 <= s < 2^bits: with l = ceil(log2 d), k = bits + l and m = ceil(2^k / d),
// s*m / 2^k exceeds s/d by less than s / 2^k < 1/d, too little to reach the
// next whole number.
struct Reciprocal {
    std::uint64_t magic;
    int shift;
};
inline Reciprocal reciprocalOf(std::int64_t d, int bits) {
    const int shift = bits + ceilLog2(d);
    return {((std::uint64_t{1} << shift) + static_cast<std::uint64_t>(d) - 1) / static_cast<std::uint64_t>(d), shift};
}

// Truncating division by a fixed divisor followed by the clamp to 0..255,
// through the reciprocal. The sign is moved onto the sum; a sum at or below
// zero gives 0 and one of 256 |d| or more gives 255 whatever its size, so
// only 0 <= s < 256 |d| <= 2^(8+l) is divided, with k = 8 + 2l; s*m stays
// below 2^(17+2l), so divisors up to 2^23 take this way, larger ones divide.
class DivideAndClamp {
public:
    explicit DivideAndClamp(std::int32_t divisor)
        : negative_(divisor < 0), d_(negative_ ? -std::int64_t{divisor} : std::int64_t{divisor}), top_(256 * d_ - 1) {
        const int l = ceilLog2(d_);
        multiply_ = l <= 23;
        if (multiply_) {
            const Reciprocal r = reciprocalOf(d_, 8 + l);
            shift_ = r.shift;
            magic_ = r.magic;
        }
    }

    std::uint8_t operator()(std::int64_t s) const {
        if (negative_) s = -s;
        s = s < 0 ? 0 : (s > top_ ? top_ : s);
        if (!multiply_) return static_cast<std::uint8_t>(s / d_);
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(s) * magic_) >> shift_);
    }

    // The same for sums of 32 bits when the divisor is positive and takes
    // the multiply: no branch on either.
    bool plainMultiply() const { return multiply_ && !negative_; }
    std::uint64_t magic() const { return magic_; }
    int shift() const { return shift_; }
    std::uint8_t multiplied(std::int32_t s) const {
        const std::int64_t c = s < 0 ? 0 : (s > top_ ? top_ : s);
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(c) * magic_) >> shift_);
    }

private:
    bool negative_;
    std::int64_t d_, top_;
    bool multiply_;
    int shift_ = 0;
    std::uint64_t magic_ = 0;
};

}  // namespace img::convolution
