#pragma once

namespace vel {

// Visitor built from lambdas: std::visit(overloaded{[](A&) {…}, [](B&) {…}}, v).
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;  // clang before 17 does not deduce aggregates

}  // namespace vel
