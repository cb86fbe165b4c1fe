#pragma once

// Conversational cron's memory: per conversation, the proposal waiting for its confirmation
// word, the number of the last proposal handed out, and the parser exchanges of the current
// dialog. One value per core, behind one lock (the core's `conversational_cron` slot), empty
// when the core is built and never written to disk.
//
//   auto state = co_await lock_conversational_cron(client);
//   state->proposal_versions[id] += 1;        // released when `state` goes away
//
// A proposal turn holds the lock only for its map work; a confirmation holds it from start to
// end, across its gateway requests. Where the managed-cron lock is needed too, this lock is
// taken first.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vel/async/locked.hpp"
#include "vel/ccron/records.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::ccron {

// Keyed by the conversation id.
using PendingProposals = std::unordered_map<std::string, PendingCronProposal>;
using ProposalVersions = std::unordered_map<std::string, std::uint64_t>;
using ParserDialogs = std::unordered_map<std::string, std::vector<CronParserDialogTurn>>;

struct ConversationalCronState {
  PendingProposals pending_proposals;  // at most one per conversation
  ProposalVersions proposal_versions;  // only ever incremented
  ParserDialogs parser_dialogs;        // oldest turn first
};

using ConversationalCronGuard =
    async::LockedRef<std::shared_ptr<ConversationalCronState>, async::MutexGuard, std::shared_ptr<ConversationalCronState>>;

// The state, locked. Holds the core's slot lock while it lives; `->` reaches the maps.
class LockedConversationalCron {
 public:
  LockedConversationalCron(CoreClient client, ConversationalCronGuard guard)
      : client_(std::move(client)), guard_(std::move(guard)) {}
  ConversationalCronState& operator*() const { return **guard_; }
  ConversationalCronState* operator->() const { return guard_->get(); }

 private:
  CoreClient client_;  // keeps the state alive while it is held
  ConversationalCronGuard guard_;
};

boost::asio::awaitable<LockedConversationalCron> lock_conversational_cron(CoreClient client);

}  // namespace vel::ccron
