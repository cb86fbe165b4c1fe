/*
 * Gives the cron tests a real core client on a temporary folder and a CronContext whose two
 * request functions end in the same scripted gateway. A request made through the context becomes a
 * SentRequest, is recorded by take and then answered by the function installed with answer, so a
 * test normally installs its answer first, runs the operation through await, and reads sent
 * afterwards. The insert helpers write records straight into the client's store without sending a
 * request. The show functions and listed_job turn records into comparable text and build the
 * gateway's side of a job.
 */
#pragma once

// A core client on a scratch folder (its conversation database a real file) whose gateway is a
// script: every request is recorded and answered by a function of the test, and the clock is
// a number the test sets.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::cron::test {

using Json = nlohmann::json;

struct SentRequest {
  std::string method;
  Json params;
  bool admin = false;  // sent through admin_request
};

class ScriptedGateway {
 public:
  using Answer = std::function<Result<Json>(const SentRequest&)>;

  void answer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<SentRequest> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Filters a copy: the call to sent() takes and releases the lock itself, so this overload must
  // not hold mu_ around it. The order of the requests is kept.
  std::vector<SentRequest> sent(std::string_view method) const {
    std::vector<SentRequest> out;
    for (auto& r : sent())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // Records the request before looking for an answer, so a request that fails for want of a script
  // still shows up in sent(). The answer runs while mu_ is held, and std::mutex is not recursive:
  // an answer function must not call sent(), answer() or take() on the same gateway.
  Result<Json> take(SentRequest r) {
    std::lock_guard lock(mu_);
    sent_.push_back(r);
    if (!answer_) return fail(CoreError::internal("no answer scripted for " + r.method));
    return answer_(r);
  }

 private:
  mutable std::mutex mu_;
  Answer answer_;
  std::vector<SentRequest> sent_;
};

// Takes both arguments by value so that the coroutine frame owns them; the calling lambda's
// strings may be gone by the time it runs. An awaitable starts only when awaited, so the request
// is recorded at that moment and not when the request function is called.
inline boost::asio::awaitable<Result<Json>> scripted_reply(std::shared_ptr<ScriptedGateway> gw, SentRequest r) {
  co_return gw->take(std::move(r));
}

// Runs one operation on a fresh io_context and hands back its result.
template <class T>
T await(boost::asio::awaitable<T> op) {
  // The optional lets T be a type without a default constructor, such as a result, and is filled
  // inside the coroutine before it is dereferenced below.
  std::optional<T> out;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); });
  return std::move(*out);
}

struct CronFixture {
  CronFixture()
      : home_env("HOME", home.path().c_str()),
        state_env("OPENCLAW_STATE_DIR", (home / "state").c_str()),
        scoped_store(secrets) {
    // By now home_env and state_env are set, since members are initialised before the constructor
    // body runs.
    auto c = core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", home / "data", "en-US"});
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
  }

  // The context borrows from the fixture: it refers to the client, and its clock reads now through
  // this, so a test may change now after building it but must keep the fixture alive. The gateway
  // is shared by the two request lambdas instead.
  CronContext context() {
    auto g = gateway;
    return CronContext{
        .client = *client,
        .request =
            [g](std::string method, Json params) {
              return scripted_reply(g, SentRequest{std::move(method), std::move(params), false});
            },
        .admin_request =
            [g](std::string method, Json params) {
              return scripted_reply(g, SentRequest{std::move(method), std::move(params), true});
            },
        .now = [this] { return now; },
    };
  }

  const conversation::ConversationStore& store() const { return (*client)->store; }

  // An unbound record with route version 1 pending.
  void insert_unbound(const std::string& conversation, std::int64_t created_at_ms, CronOutputConfig output = {}) {
    auto r = await(
        conversation::insert_pending_output_job(store(), conversation, "task " + conversation, output, created_at_ms));
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(r) << r.error();
  }
  // A record bound to `job_id`, route version 1 active.
  void insert_bound(const std::string& conversation, const std::string& job_id, std::int64_t created_at_ms,
                    CronOutputConfig output = {}) {
    insert_unbound(conversation, created_at_ms, output);
    auto r = await(conversation::bind_output_job(store(), conversation, job_id));
    ASSERT_TRUE(r) << r.error();
  }

  // Declared first because the environment values below are built from its path; being destroyed
  // last, the folder also outlives the client that has its database there.
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env, state_env;
  std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_store;
  std::optional<CoreClient> client;
  std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
  std::int64_t now = 1'700'000'000'000;
};

inline std::string opt(const std::optional<std::string>& v) { return v ? *v : "-"; }

// "conversation job=… v=… mode|channel|account|target retired=…"
inline std::string show(const CronOutputJob& j) {
  // Absent texts print as "-", for example "c1 job=- v=1 main|-|-|-" if the mode's text is "main";
  // the retired part is added only when a time is set.
  return j.conversation_id + " job=" + opt(j.job_id) + " v=" + std::to_string(j.route_version) + " " +
         std::string(conversation::to_string(j.output.mode)) + "|" + opt(j.output.channel) + "|" +
         opt(j.output.account_id) + "|" + opt(j.output.target) +
         (j.retired_at_ms ? " retired=" + std::to_string(*j.retired_at_ms) : "");
}

inline std::vector<std::string> show(const Result<std::vector<CronOutputJob>>& r) {
  // An error becomes a single line, so a test comparing lists sees the reason in the mismatch
  // instead of an empty list.
  if (!r) return {"error: " + r.error().display()};
  std::vector<std::string> out;
  for (const auto& j : *r) out.push_back(show(j));
  return out;
}

// A gateway job object as cron.list lists it.
inline Json listed_job(const std::string& id, const std::string& conversation, Json delivery = {{"mode", "none"}}) {
  return {{"id", id},
          {"name", "task " + conversation},
          {"enabled", true},
          {"sessionTarget", "session:" + conversation},
          {"delivery", std::move(delivery)}};
}

}  // namespace vel::cron::test
