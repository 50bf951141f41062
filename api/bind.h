#pragma once
// A row's call of its operation, made from the operation's own signature:
// each parameter after the picture takes the row's next value, converted by
// its type (a whole number, a real number, a word), so the row says which
// function it calls and nothing more. The kinds the signature takes come
// with the call, and the table checks them against the row's values.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/options.h"

namespace img::api {

namespace bound {

template <typename T>
T as(const Values& v, int i) {
    if constexpr (std::is_same_v<T, double>) return v.real(i);
    else if constexpr (std::is_integral_v<T>) return static_cast<T>(v.integer(i));
    else return v.word(i);
}

// 'i', 'r', or 's' for a word of any kind (a file, a format, ...).
template <typename T>
constexpr char kind() {
    if constexpr (std::is_same_v<T, double>) return 'r';
    else if constexpr (std::is_integral_v<T>) return 'i';
    else return 's';
}

// The values as the parameters' types, converted left to right.
template <typename... A, std::size_t... I>
std::tuple<A...> arguments(const Values& v, std::index_sequence<I...>) {
    return std::tuple<A...>{as<A>(v, static_cast<int>(I))...};
}
template <typename... A>
std::tuple<A...> arguments(const Values& v) {
    return arguments<A...>(v, std::index_sequence_for<A...>{});
}

template <auto F>
struct Operation;
template <typename R, typename P, typename... A, R (*F)(P, A...)>
struct Operation<F> {
    static constexpr char kinds[] = {kind<std::decay_t<A>>()..., '\0'};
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
    static constexpr char kinds[] = {kind<std::decay_t<A>>()..., '\0'};
    static pipeline::StagePtr make(const Values& v) {
        return std::apply([](auto... a) { return F(a...); }, arguments<std::decay_t<A>...>(v));
    }
};

}  // namespace bound

// F(image, values...) changes the current picture in place.
template <auto F>
inline constexpr RunCall inPlace{&bound::Operation<F>::inPlace, bound::Operation<F>::kinds};
// F(image, values...) makes the picture that replaces the current one.
template <auto F>
inline constexpr RunCall replacing{&bound::Operation<F>::replacing, bound::Operation<F>::kinds};
// F(values...) makes the row's stage.
template <auto F>
inline constexpr StageCall stageOf{&bound::Stage<F>::make, bound::Stage<F>::kinds};

}  // namespace img::api
