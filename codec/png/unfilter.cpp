#include "codec/png/unfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img::codec {

namespace {

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void scalar(int type, std::uint8_t* x, const std::uint8_t* up, std::size_t n, std::size_t bpp) {
    const std::size_t lead = bpp < n ? bpp : n;
    switch (type) {
        case 1:
            for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - bpp]);
            return;
        case 3:
            for (std::size_t i = 0; i < lead; ++i) x[i] = static_cast<std::uint8_t>(x[i] + (up[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + ((x[i - bpp] + up[i]) >> 1));
            return;
        case 4:
            for (std::size_t i = 0; i < lead; ++i) x[i] = static_cast<std::uint8_t>(x[i] + up[i]);
            for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + paeth(x[i - bpp], up[i], up[i - bpp]));
            return;
        default: return;
    }
}

#if defined(__SSE2__)
// One pixel of 3 or 4 bytes at a time: the filters that look left run
// along the row, but a pixel's bytes are undone together.
// Three bytes are put together in a register, not through memory, where
// the store of two and one then a load of four would stall every pixel.
template <std::size_t bpp>
__m128i load(const std::uint8_t* p) {
    std::uint32_t v;
    if constexpr (bpp == 4) {
        std::memcpy(&v, p, 4);
    } else {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        v = low | (std::uint32_t{p[2]} << 16);
    }
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <std::size_t bpp>
void store(std::uint8_t* p, __m128i bytes) {
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    if constexpr (bpp == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const auto low = static_cast<std::uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

// The state of one row being undone: its filter, where it is, and the
// pixel decoded last with the one above that (as 16-bit lanes).
struct Lane {
    int type;
    std::uint8_t* x;
    const std::uint8_t* up;
    __m128i a, c;
};

template <std::size_t bpp>
inline void step(Lane& l, std::size_t i) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i raw = load<bpp>(l.x + i);
    __m128i out;
    switch (l.type) {
        case 1: out = _mm_add_epi8(raw, _mm_packus_epi16(l.a, l.a)); break;
        case 2: out = _mm_add_epi8(raw, load<bpp>(l.up + i)); break;
        case 3: {
            const __m128i b = _mm_unpacklo_epi8(load<bpp>(l.up + i), zero);
            const __m128i mean = _mm_srli_epi16(_mm_add_epi16(l.a, b), 1);
            out = _mm_add_epi8(raw, _mm_packus_epi16(mean, mean));
            break;
        }
        case 4: {
            const __m128i b = _mm_unpacklo_epi8(load<bpp>(l.up + i), zero);
            const __m128i bc = _mm_sub_epi16(b, l.c), ac = _mm_sub_epi16(l.a, l.c);
            const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
            const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(bc, ac));
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i useC = _mm_cmpgt_epi16(pb, pc);
            const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, l.c), _mm_andnot_si128(useC, b));
            const __m128i predictor = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, l.a));
            out = _mm_add_epi8(raw, _mm_packus_epi16(predictor, predictor));
            l.c = b;
            break;
        }
        default: return;
    }
    store<bpp>(l.x + i, out);
    l.a = _mm_unpacklo_epi8(out, zero);
}

// Rows in groups of four, each a pixel behind the one above it: the pixels
// a row needs above it are done one step before, and the four chains of
// one pixel after another overlap.
template <std::size_t bpp>
void rowsOfPixels(std::uint8_t* first, std::size_t stride, std::int32_t count, const std::uint8_t* above, std::size_t n) {
    constexpr int group = 4;
    const std::size_t pixels = n / bpp;
    for (std::int32_t y = 0; y < count; y += group) {
        const int rows = std::min<int>(group, count - y);
        Lane lanes[group];
        for (int j = 0; j < rows; ++j) {
            std::uint8_t* row = first + static_cast<std::size_t>(y + j) * stride;
            lanes[j] = {row[0], row + 1, y + j > 0 ? row - stride + 1 : above, _mm_setzero_si128(), _mm_setzero_si128()};
        }
        for (std::size_t t = 0; t < pixels + static_cast<std::size_t>(rows) - 1; ++t)
            for (int j = 0; j < rows; ++j)
                if (t >= static_cast<std::size_t>(j) && t - j < pixels) step<bpp>(lanes[j], (t - j) * bpp);
    }
}
#endif

}  // namespace

bool unfilterRow(std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp) {
    const int type = row[0];
    std::uint8_t* x = row + 1;
    switch (type) {
        case 0: return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + above[i]);
            return true;
        case 1: case 3: case 4: scalar(type, x, above, n, bpp); return true;
        default: return false;
    }
}

bool unfilterRows(std::uint8_t* first, std::size_t stride, std::int32_t count, const std::uint8_t* above,
                  std::size_t n, std::size_t bpp) {
    for (std::int32_t y = 0; y < count; ++y)
        if (first[static_cast<std::size_t>(y) * stride] > 4) return false;
#if defined(__SSE2__)
    if (n % bpp == 0 && bpp == 3) return rowsOfPixels<3>(first, stride, count, above, n), true;
    if (n % bpp == 0 && bpp == 4) return rowsOfPixels<4>(first, stride, count, above, n), true;
#endif
    for (std::int32_t y = 0; y < count; ++y) {
        std::uint8_t* row = first + static_cast<std::size_t>(y) * stride;
        unfilterRow(row, y > 0 ? row - stride + 1 : above, n, bpp);
    }
    return true;
}

}  // namespace img::codec
