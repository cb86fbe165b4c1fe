#pragma once

// What the sign-in tests share: coroutines on a multi-threaded io_context (as the program runs
// them), the account service client aimed at the fake service, and the token store.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <unistd.h>

#include "vel/async/blocking.hpp"
#include "vel/auth/account_http.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/http_client.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth::test {

using namespace std::chrono_literals;

// An io_context run by a few threads for the test's lifetime.
class Loop {
 public:
  explicit Loop(int threads = 4) : io_(threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Loop() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    // A blocking task still running hands its result to io_: let it finish first.
    async::wait_blocking_idle(std::chrono::seconds(30));
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Starts `make()` (a plain callable returning an awaitable) as a task of its own.
  template <class Make>
  auto start(Make make) {
    return boost::asio::co_spawn(io_, [make]() mutable { return make(); }, boost::asio::use_future);
  }
  // Runs it to its end (at most 20 s).
  template <class Make>
  auto run(Make make) {
    auto f = start(std::move(make));
    if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("operation did not finish");
    return f.get();
  }

  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

// The client as the core builds it, with a shorter limit per request.
inline AccountService service_at(std::string base_url, std::chrono::milliseconds timeout = 10s) {
  auto http = HttpClient::build({.user_agent = default_user_agent(), .timeout = timeout});
  if (!http) throw std::runtime_error(http.error());
  return AccountService{std::move(*http), std::move(base_url)};
}

using vel::testing::closed_port;

// The token store in memory, under a service name of the test's own.
struct MemoryStore {
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scope{store};
  vel::testing::ScopedEnv service{"VEL_KEYRING_SERVICE", "vel-account-test"};

  std::optional<std::string> stored() const { return store->peek("vel-account-test", kAuthTokenAccount); }
  void put(const AuthToken& t) { store->put("vel-account-test", kAuthTokenAccount, *write_auth_token_json(t)); }
};

inline AuthToken token(std::string access, std::optional<std::string> refresh, std::optional<std::int64_t> expires_at,
                       std::string name = "Ann") {
  return AuthToken{std::move(access), std::move(refresh), expires_at, std::move(name)};
}

}  // namespace vel::auth::test
