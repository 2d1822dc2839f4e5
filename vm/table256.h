// Builds a 256-entry lookup table at compile time from a function of the index.
#pragma once
#include <array>
#include <cstddef>
#include <utility>

namespace kemdx::vm {

template <typename T, typename F, std::size_t... I>
constexpr std::array<T, sizeof...(I)> table_from(F f, std::index_sequence<I...>) {
    return {f(static_cast<int>(I))...};
}

template <typename T, typename F>
constexpr std::array<T, 256> table256(F f) {
    return table_from<T>(f, std::make_index_sequence<256>{});
}

}  // namespace kemdx::vm
