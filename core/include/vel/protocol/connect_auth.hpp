#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

// The credential a connect request carries. Exactly one form is offered per connect: nothing,
// the gateway's shared token, the device token the gateway issued at pairing, or a one-time
// bootstrap token from a setup code.
namespace vel::protocol {

class ConnectAuth {
 public:
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Token {
    std::string token;
    bool operator==(const Token&) const = default;
  };
  struct DeviceToken {
    std::string token;
    bool operator==(const DeviceToken&) const = default;
  };
  struct BootstrapToken {
    std::string token;
    bool operator==(const BootstrapToken&) const = default;
  };

  using Variant = std::variant<None, Token, DeviceToken, BootstrapToken>;

  ConnectAuth() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ConnectAuth> && std::is_constructible_v<Variant, T>)
  ConnectAuth(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static ConnectAuth none() { return None{}; }
  static ConnectAuth token(std::string t) { return Token{std::move(t)}; }
  static ConnectAuth device_token(std::string t) { return DeviceToken{std::move(t)}; }
  static ConnectAuth bootstrap_token(std::string t) { return BootstrapToken{std::move(t)}; }

  const Variant& variant() const { return v_; }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }
  template <class T> const T* get() const { return std::get_if<T>(&v_); }
  bool is_none() const { return is<None>(); }

  // The token that goes into the signed device text: the shared token, else the device
  // token, else the bootstrap token; empty when nothing is offered. Since one form is held
  // at a time, this is simply the text of that form.
  std::string_view signed_token() const {
    return std::visit(
        [](const auto& form) -> std::string_view {
          if constexpr (std::is_same_v<std::decay_t<decltype(form)>, None>)
            return {};
          else
            return form.token;
        },
        v_);
  }

  // The name of the held form, for logs: "none", "token", "deviceToken", "bootstrapToken".
  // Never the secret itself.
  std::string_view kind_name() const {
    static constexpr std::string_view kNames[] = {"none", "token", "deviceToken", "bootstrapToken"};
    return kNames[v_.index()];
  }

  bool operator==(const ConnectAuth&) const = default;

 private:
  Variant v_;
};

// Prints the form without its secret: "ConnectAuth(deviceToken, 43 chars)".
inline std::ostream& operator<<(std::ostream& os, const ConnectAuth& a) {
  os << "ConnectAuth(" << a.kind_name();
  if (!a.is_none()) os << ", " << a.signed_token().size() << " chars";
  return os << ")";
}

}  // namespace vel::protocol
