// The conversation commands: the sidebar's list (whole, or a page at a time) and the record of
// one conversation, creating, renaming, pinning, archiving and deleting one, and its messages
// (all, a page, append, delete), plus the size of the sync queue. Each reads its arguments first,
// then runs store operations; the answers are the records' own JSON forms, so the page sees
// exactly what the sync rows hold.

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "families.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/commands/args.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/list_pages.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/records.hpp"
#include "vel/protocol/session_key.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
namespace conv = vel::conversation;
using nlohmann::ordered_json;

constexpr std::string_view kDefaultTitle = "New chat";
constexpr std::string_view kDefaultAgent = "main";

// Shared by the conversation list and both message queries. An empty vector becomes [] and not
// null, so the page can always iterate over a successful answer.
template <class T>
CommandResult array_or_error(Result<std::vector<T>> r) {
  if (!r) return failed(std::move(r.error()));
  ordered_json out = ordered_json::array();
  for (const T& item : *r) out.push_back(conv::to_json(item));
  return out;
}

// new_uuid_v4 throws when the system has no random bytes for it; a command answers that as an
// error value instead of letting it escape the task.
Result<std::string> fresh_uuid() {
  try {
    return new_uuid_v4();
  } catch (const std::exception& e) {
    return fail(CoreError::internal(e.what()));
  }
}

// Returns a reference into the client that `ctx` holds. The commands take `ctx` by value, so it
// lives in the coroutine frame and the reference stays good across each co_await.
const conv::ConversationStore& store_of(const CommandContext& ctx) { return ctx.client->store; }

asio::awaitable<CommandResult> list_conversations(CommandContext ctx, nlohmann::json /*args*/) {
  co_return array_or_error(co_await conv::query_conversations(store_of(ctx)));
}

// A page's key as the page hands it back: {"pinned", "updatedAtMs", "id"}.
std::expected<conv::ListCursor, json::JsonError> read_cursor(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a list key {pinned, updatedAtMs, id}"));
  const auto pinned = json::bool_member(v, "pinned");
  const auto updated = json::int_member(v, "updatedAtMs");
  const auto id = json::string_member(v, "id");
  // These test whether each member was read, not its value: {"pinned": false, "updatedAtMs": 5,
  // "id": "a"} passes, while the same object without "id" is refused. No member gets a default,
  // since a partial key does not name one place in the list.
  if (!pinned || !updated || !id)
    return std::unexpected(json::invalid_type(v, "a list key {pinned, updatedAtMs, id}"));
  return conv::ListCursor{*pinned, *updated, std::string(*id)};
}

// The counterpart of read_cursor: both must use the same member names and types, or the page could
// not hand back the key it was given.
ordered_json cursor_json(const std::optional<conv::ListCursor>& c) {
  if (!c) return nullptr;
  // Each inner pair starts with a string, so nlohmann's initializer list builds an object here,
  // not an array of pairs.
  return ordered_json{{"pinned", c->pinned}, {"updatedAtMs", c->updated_at_ms}, {"id", c->id}};
}

// {conversations, next, mark, changes}: `next` is the key to ask the following page with (null
// after the last one); `mark` changes when the list changed in a way that can move rows between
// pages; `changes` with every write to the store.
asio::awaitable<CommandResult> list_conversations_page(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto limit = args.u32("limit");
  // An argument error is returned as it is, whereas an error from the store goes through failed()
  // to become a command error. The other commands keep the same split.
  if (!limit) co_return std::unexpected(limit.error());
  // Optional because a request for the first page has no earlier key to continue from.
  auto after = args.optional_record("after", read_cursor);
  if (!after) co_return std::unexpected(after.error());
  auto page = co_await conv::query_conversation_page(store_of(ctx), std::move(*after), *limit);
  if (!page) co_return failed(std::move(page.error()));
  ordered_json list = ordered_json::array();
  for (const auto& meta : page->conversations) list.push_back(conv::to_json(meta));
  co_return ordered_json{{"conversations", std::move(list)}, {"next", cursor_json(page->next)}, {"mark", page->mark}, {"changes", page->changes}};
}

asio::awaitable<CommandResult> get_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto meta = co_await conv::conversation_by_id(store_of(ctx), *id);
  if (!meta) co_return failed(std::move(meta.error()));
  // The outer result is the store's success and the inner optional is whether the row exists, so
  // an unknown id answers null and not an error. Spelling out ordered_json(nullptr) gives the
  // conditional a JSON value on both sides.
  co_return *meta ? conv::to_json(**meta) : ordered_json(nullptr);
}

// Builds the id from a fresh UUID and the agent, stores the row, then reads it back for the
// answer. Both arguments may be left out.
asio::awaitable<CommandResult> create_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto title = args.optional_text("title");
  if (!title) co_return std::unexpected(title.error());
  auto agent_id = args.optional_text("agentId");
  if (!agent_id) co_return std::unexpected(agent_id.error());

  auto uuid = fresh_uuid();
  if (!uuid) co_return failed(std::move(uuid.error()));
  // A blank agent would give a key without the agent part; the default agent keeps the shape.
  const std::optional<std::string> agent = non_empty_trimmed(*agent_id);
  // The clock is read once, so a new conversation has exactly equal creation and update times.
  const std::int64_t now = now_ms();
  // With agentId missing or "  ", `agent` is empty and the key is built for "main". The title is
  // treated differently: only a missing one becomes "New chat", and one that was sent is not
  // trimmed.
  conv::ConversationMeta meta{
      .id = protocol::agent_session_key(*uuid, agent ? *agent : kDefaultAgent),
      .title = title->value_or(std::string(kDefaultTitle)),
      .updated_at_ms = now,
      .created_at_ms = now,
  };
  // Copied before `meta` is moved into the store call, because the read after it still needs the
  // id.
  const std::string id = meta.id;

  if (auto stored = co_await conv::upsert_conversation_row(store_of(ctx), std::move(meta)); !stored)
    co_return failed(std::move(stored.error()));
  // The answer is the row as the store holds it, not the local values that were sent.
  auto created = co_await conv::conversation_by_id(store_of(ctx), id);
  if (!created) co_return failed(std::move(created.error()));
  // Here an absent row is an error, unlike in get_conversation: the write has just succeeded, so
  // the caller is owed a record.
  if (!*created) co_return failed(CoreError::internal("just-created conversation vanished"));
  co_return conv::to_json(**created);
}

asio::awaitable<CommandResult> rename_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto title = args.text("title");
  if (!title) co_return std::unexpected(title.error());
  // The title goes to the store as sent, without trimming or a default. Success has no record to
  // show and answers null, so a page that wants the new state has to ask for it.
  co_return null_or_error(co_await conv::rename_conversation_row(store_of(ctx), *id, *title));
}

// The caller sends the wanted state instead of asking for a toggle, so a repeated request asks for
// the same result.
asio::awaitable<CommandResult> pin_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto pinned = args.boolean("pinned");
  if (!pinned) co_return std::unexpected(pinned.error());
  co_return null_or_error(co_await conv::pin_conversation_row(store_of(ctx), *id, *pinned));
}

// Works in both directions, as pinning does: false takes the conversation out of the archive.
asio::awaitable<CommandResult> archive_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  auto archived = args.boolean("archived");
  if (!archived) co_return std::unexpected(archived.error());
  co_return null_or_error(co_await conv::archive_conversation_row(store_of(ctx), *id, *archived));
}

asio::awaitable<CommandResult> delete_conversation(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(id.error());
  co_return null_or_error(co_await conv::delete_conversation_row(store_of(ctx), *id));
}

asio::awaitable<CommandResult> messages_for(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  co_return array_or_error(co_await conv::list_messages(store_of(ctx), *conversation_id));
}

// Unlike messages_for, this needs both bounds; leaving one out is an argument error and does not
// fall back to the whole history. `before` is signed 64-bit and `limit` unsigned 32-bit, and both
// reach the query unchanged.
asio::awaitable<CommandResult> messages_for_page(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  auto before = args.i64("before");
  if (!before) co_return std::unexpected(before.error());
  auto limit = args.u32("limit");
  if (!limit) co_return std::unexpected(limit.error());
  co_return array_or_error(co_await conv::query_messages_page(store_of(ctx), *conversation_id, *before, *limit));
}

// The caller supplies only the conversation, role and content; the message id and creation time
// are made here.
asio::awaitable<CommandResult> append_message(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  auto role_text = args.text("role");
  if (!role_text) co_return std::unexpected(role_text.error());
  auto content = args.text("content");
  if (!content) co_return std::unexpected(content.error());

  // A missing role has already failed as an argument error. Text that is present but names no
  // known role fails here, before an id is made or anything is written.
  const std::optional<conv::MessageRole> role = conv::parse_role(*role_text);
  if (!role) co_return failed(CoreError::internal("unknown role: " + *role_text));
  auto id = fresh_uuid();
  if (!id) co_return failed(std::move(id.error()));

  // The id, conversation id and content are moved out of their locals, so those must not be read
  // after this point.
  conv::Message message{
      .id = std::move(*id),
      .conversation_id = std::move(*conversation_id),
      .role = *role,
      .content = std::move(*content),
      .created_at_ms = now_ms(),
  };
  // `message` is given away to the insert, so the answer is built from the message that comes
  // back.
  auto stored = co_await conv::insert_next_message(store_of(ctx), std::move(message));
  if (!stored) co_return failed(std::move(stored.error()));
  co_return conv::to_json(*stored);
}

// Takes the conversation id as well as the message id, and the removal is given both.
asio::awaitable<CommandResult> delete_message(CommandContext ctx, nlohmann::json payload) {
  auto args = ctx.args(payload);
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  auto message_id = args.text("messageId");
  if (!message_id) co_return std::unexpected(message_id.error());
  co_return null_or_error(co_await conv::remove_message(store_of(ctx), *conversation_id, *message_id));
}

asio::awaitable<CommandResult> pending_sync_count(CommandContext ctx, nlohmann::json /*args*/) {
  auto count = co_await conv::count_sync_queue(store_of(ctx));
  if (!count) co_return failed(std::move(count.error()));
  // Parentheses matter: braces could make nlohmann build a one-element array, and the page expects
  // a bare number.
  co_return ordered_json(*count);
}

// Pairs each command name with its handler. The handlers are local to this file, so a new one can
// be called by name only once it has an entry here, and changing a string changes the name callers
// must use.
constexpr std::array kConversationCommands{
    Command{"list_conversations", &list_conversations},
    Command{"list_conversations_page", &list_conversations_page},
    Command{"get_conversation", &get_conversation},
    Command{"create_conversation", &create_conversation},
    Command{"rename_conversation", &rename_conversation},
    Command{"pin_conversation", &pin_conversation},
    Command{"archive_conversation", &archive_conversation},
    Command{"delete_conversation", &delete_conversation},
    Command{"messages_for", &messages_for},
    Command{"messages_for_page", &messages_for_page},
    Command{"append_message", &append_message},
    Command{"delete_message", &delete_message},
    Command{"pending_sync_count", &pending_sync_count},
};

}  // namespace

// Hands out a view of the static table without copying it; callers may keep the span.
std::span<const Command> conversation_commands() { return kConversationCommands; }

}  // namespace vel::commands
