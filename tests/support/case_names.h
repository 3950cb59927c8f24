// Parameterised cases that carry a `name`: gtest names each instance after it and prints a failing
// case by it. gtest finds PrintTo in the case type's namespace: a file whose cases live in an
// unnamed namespace says `using ::PrintTo;` there.
#pragma once

#include <concepts>
#include <ostream>
#include <string>

template <class Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string>;
};

// The last argument of INSTANTIATE_TEST_SUITE_P.
inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
