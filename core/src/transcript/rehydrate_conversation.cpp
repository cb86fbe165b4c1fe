// The store side of the transcript rebuild: stored messages in, remembered session id out.

#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/transcript/rehydrate.hpp"

namespace vel::transcript {

namespace {

namespace asio = boost::asio;
using conversation::ConversationStore;
using conversation::Message;
using conversation::MessageRole;

constexpr std::size_t kMaxSessionIdBytes = 128;

// Copies the messages into the form the file code takes, so the worker thread owns its data and
// does not touch the store. Blank messages and other roles are dropped.
std::vector<TranscriptMessage> transcript_messages(const std::vector<Message>& stored) {
  std::vector<TranscriptMessage> out;
  for (const Message& m : stored) {
    if (m.role != MessageRole::User && m.role != MessageRole::Assistant) continue;
    if (trim(m.content).empty()) continue;
    out.push_back(TranscriptMessage{m.created_at_ms, std::string(role_name(m.role)), m.content, m.idempotency_key});
  }
  return out;
}

// Owns its arguments: the caller's views need not outlive the first suspension.
asio::awaitable<void> rehydrate(ConversationStore store, std::filesystem::path state_dir, std::string conversation_id,
                                std::string session_key, TranscriptSources sources) {
  std::optional<std::string> stored_id;
  // A failed lookup counts as no stored id and the rebuild goes on without it; failing to list the
  // messages ends it.
  if (auto id = co_await query_gateway_session_id(store, conversation_id)) stored_id = std::move(*id);
  auto stored = co_await list_messages(store, conversation_id);
  if (!stored) co_return;

  auto file_work = [state_dir = std::move(state_dir), key = std::move(session_key),
                    messages = transcript_messages(*stored), stored_id = std::move(stored_id),
                    sources = std::move(sources)]() -> Result<std::optional<std::string>> {
    return rehydrate_transcript(state_dir, key, messages, stored_id, sources);
  };
  // Locking the folder and reading transcripts can block, so the work runs off the coroutine's
  // executor.
  auto id = co_await async::spawn_blocking(std::move(file_work));
  // The outer result covers the blocking call, the inner optional whether a session id came out of
  // it.
  if (!id || !*id) co_return;
  // A view into `id`, which stays alive in the coroutine frame until the store call below is done.
  const std::string_view remembered = trim(**id);
  if (remembered.empty() || remembered.size() > kMaxSessionIdBytes) co_return;
  // Only a hint for the next rebuild: a failure to remember it changes nothing now.
  (void)co_await set_gateway_session_id_row(store, conversation_id, remembered);
}

}  // namespace

// A plain function, not a coroutine: the views are copied into strings during the call itself,
// before the caller awaits anything.
asio::awaitable<void> rehydrate_conversation(const ConversationStore& store, const std::filesystem::path& state_dir,
                                             std::string_view conversation_id, std::string_view session_key,
                                             TranscriptSources sources) {
  return rehydrate(store, state_dir, std::string(conversation_id), std::string(session_key), std::move(sources));
}

}  // namespace vel::transcript
