#include "vel/protocol/gateway_connection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vel/client/json.hpp"
#include "vel/client/uuid.hpp"

namespace vel::protocol {

namespace asio = boost::asio;

std::string new_request_id() { return new_uuid_v4(); }

std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

asio::awaitable<VoidResult> write_frame(WsTransport& ws, const Frame& frame) {
  auto text = to_text(frame);
  if (!text) co_return fail(text.error());
  auto ec = co_await ws.write_text(std::move(*text));
  if (ec) co_return fail(CoreError::backend_unreachable("ws write: " + ec.message()));
  co_return VoidResult();
}

void PendingReplies::add(std::string id, Slot slot) {
  std::lock_guard lock(mutex_);
  slots_.insert_or_assign(std::move(id), std::move(slot));
}

std::optional<PendingReplies::Slot> PendingReplies::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto node = slots_.extract(id);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

void PendingReplies::forget(const std::string& id) {
  std::optional<Slot> dropped = take(id);  // released after the lock: its receiver is woken
}

std::unordered_map<std::string, PendingReplies::Slot> PendingReplies::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(slots_, {});
}

std::size_t PendingReplies::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::chrono::milliseconds answer_limit(std::string_view method, const nlohmann::json& params,
                                       std::chrono::milliseconds usual) {
  if (method != "skills.install") return usual;
  // The gateway answers a skill install when its installer is done, within its own limit:
  // timeoutMs, five minutes unless given, held between one second and fifteen minutes.
  // Held as a double first: a number past the range of an integer has no integer value.
  double limit_ms = 300'000;
  if (const auto* given = params.is_object() ? json::member(params, "timeoutMs") : nullptr;
      given && given->is_number() && !std::isnan(given->get<double>()))
    limit_ms = std::clamp(given->get<double>(), 1'000.0, 900'000.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(limit_ms)) + usual;
}

namespace {

// Takes a request's reply slot out of the pending map however the request ends: answered
// (the worker took it already), failed, timed out, cancelled, or its coroutine destroyed.
class PendingEntry {
 public:
  PendingEntry(std::shared_ptr<PendingReplies> pending, std::string id)
      : pending_(std::move(pending)), id_(std::move(id)) {}
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;
  ~PendingEntry() { pending_->forget(id_); }

 private:
  std::shared_ptr<PendingReplies> pending_;
  std::string id_;
};

}  // namespace

asio::awaitable<Reply> connection_request(std::shared_ptr<GatewayConnection> conn, std::string_view method_name,
                                          nlohmann::json params) {
  const std::string method(method_name);  // before the first suspension: the view is the caller's
  const auto limit = answer_limit(method, params, conn->opts_.request_timeout);
  auto id = new_request_id();
  auto [slot, reply] = async::make_oneshot<Reply>();
  // Registered before the frame can reach the gateway, so no answer can outrun its entry.
  conn->pending_->add(id, std::move(slot));
  const PendingEntry entry(conn->pending_, id);

  // Waits for room while the queue is full; no limit on that wait.
  Frame frame = Req{id, method, std::move(params)};
  auto queued = co_await conn->out_tx_.send(std::move(frame));
  if (!queued) co_return fail(CoreError::backend_unreachable("gateway worker closed"));
  auto r = co_await reply.recv_for(limit);
  if (r) co_return std::move(*r);
  if (r.error() == async::OneshotError::dropped) co_return fail(CoreError::cancelled());
  co_return fail(CoreError::backend_unreachable(fmt::format("{} timed out after {}", method, seconds_text(limit))));
}

}  // namespace vel::protocol
