#pragma once

// The fake's default behaviour: a small account service with real state (device codes, issued
// tokens), used for every method and path a test has not scripted.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "vel/testing/fake_account.hpp"

namespace vel::testing::fake {

class BuiltinService {
 public:
  explicit BuiltinService(const FakeAccountOptions& options) : options_(options) {}

  // `base_url` is where the fake listens, for the verification URL.
  AccountReply answer(const AccountRequest& request, const std::string& base_url);

  IssuedPair issue_tokens();
  bool access_token_known(std::string_view token) const;

 private:
  AccountReply device_register(const AccountRequest& request, const std::string& base_url);
  AccountReply device_poll(const AccountRequest& request);
  AccountReply refresh(const AccountRequest& request);
  AccountReply user_data(const AccountRequest& request, const Json& body) const;
  IssuedPair issue_locked();

  const FakeAccountOptions& options_;
  mutable std::mutex mu_;
  std::uint64_t counter_ = 0;
  std::map<std::string, int> device_codes_;  // code → pending answers left
  std::set<std::string, std::less<>> access_tokens_;
  std::set<std::string, std::less<>> refresh_tokens_;
};

}  // namespace vel::testing::fake
