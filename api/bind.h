#pragma once
// A row's call of its operation, made from the operation's own signature:
// each parameter after the picture takes the row's next value, converted by
// its type (a whole number, a real number, a word), so the row says which
// function it calls and nothing more. The kinds the signature takes come
// with the call, and the table checks them against the row's values.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/options.h"
#include "image/pixel.hpp"

namespace img::api {

namespace bound {

// A colour takes four values, r g b a, which the row's check has held to 0..255.
template <typename T>
constexpr int width() {
    return std::is_same_v<T, Pixel> ? 4 : 1;
}

template <typename T>
T as(const Values& v, int i) {
    if constexpr (std::is_same_v<T, Pixel>) {
        const auto c = [&](int k) { return static_cast<std::uint8_t>(v.integer(i + k)); };
        return Pixel{c(0), c(1), c(2), c(3)};
    } else if constexpr (std::is_same_v<T, double>) {
        return v.real(i);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(v.integer(i));
    } else {
        return v.word(i);
    }
}

// 'i', 'r', or 's' for a word of any kind (a file, a format, ...).
template <typename T>
constexpr char kind() {
    if constexpr (std::is_same_v<T, double>) return 'r';
    else if constexpr (std::is_integral_v<T> || std::is_same_v<T, Pixel>) return 'i';
    else return 's';
}

// The letters of the values the parameters take, and where each parameter's first stands.
template <typename... A>
constexpr auto kindsOf() {
    std::array<char, (width<A>() + ... + 1)> text{};
    [[maybe_unused]] int at = 0;  // unused for an operation without values
    ((std::fill_n(text.begin() + at, width<A>(), kind<A>()), at += width<A>()), ...);
    return text;
}
template <typename... A>
constexpr std::array<int, sizeof...(A) + 1> offsetsOf() {
    std::array<int, sizeof...(A) + 1> offsets{};
    [[maybe_unused]] int at = 0, k = 0;
    ((offsets[static_cast<std::size_t>(k++)] = at, at += width<A>()), ...);
    return offsets;
}

// The values as the parameters' types, converted left to right.
template <typename... A, std::size_t... I>
std::tuple<A...> arguments(const Values& v, std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto offsets = offsetsOf<A...>();
    return std::tuple<A...>{as<A>(v, offsets[I])...};
}
template <typename... A>
std::tuple<A...> arguments(const Values& v) {
    return arguments<A...>(v, std::index_sequence_for<A...>{});
}

template <auto F>
struct Operation;
template <typename R, typename P, typename... A, R (*F)(P, A...)>
struct Operation<F> {
    static constexpr auto kinds = kindsOf<std::decay_t<A>...>();
    static void inPlace(Context& c, const Values& v) {
        std::apply([&](auto... a) { F(c.image(), a...); }, arguments<std::decay_t<A>...>(v));
    }
    static void replacing(Context& c, const Values& v) {
        std::apply([&](auto... a) { c.replace(F(c.image(), a...)); }, arguments<std::decay_t<A>...>(v));
    }
};

template <auto F>
struct Stage;
template <typename... A, pipeline::StagePtr (*F)(A...)>
struct Stage<F> {
    static constexpr auto kinds = kindsOf<std::decay_t<A>...>();
    static pipeline::StagePtr make(const Values& v) {
        return std::apply([](auto... a) { return F(a...); }, arguments<std::decay_t<A>...>(v));
    }
};

}  // namespace bound

// F(image, values...) changes the current picture in place.
template <auto F>
inline constexpr RunCall inPlace{&bound::Operation<F>::inPlace, bound::Operation<F>::kinds.data(), false};
// F(image, values...) makes the picture that replaces the current one.
template <auto F>
inline constexpr RunCall replacing{&bound::Operation<F>::replacing, bound::Operation<F>::kinds.data(), true};

// A row's call with the operation's name taken from the same word: .run = IMG_CALLS(inPlace, blur).
#define IMG_CALLS(how, function) how<function>.named(#function)
// F(values...) makes the row's stage.
template <auto F>
inline constexpr StageCall stageOf{&bound::Stage<F>::make, bound::Stage<F>::kinds.data()};

}  // namespace img::api
