/*
 * Locks a client's conversational-cron state and creates it on first use, so holders of the lock
 * never see null.
 */
#include "vel/ccron/state.hpp"

namespace vel::ccron {

boost::asio::awaitable<LockedConversationalCron> lock_conversational_cron(CoreClient client) {
  auto slot = co_await client->conversational_cron.lock();
  if (!*slot) *slot = std::make_shared<ConversationalCronState>();
  co_return LockedConversationalCron(std::move(client), std::move(slot));
}

}  // namespace vel::ccron
