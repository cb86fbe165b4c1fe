#pragma once

// How many entries each reader of a session's history asks chat.history for (its "limit").

namespace vel::conversation {

// A finished chat run's reasoning: only the last assistant entry is read.
inline constexpr int kRunReasoningHistoryLimit = 8;
// The conversational cron parser's answer: the newest assistant message of its own session.
inline constexpr int kCronParserHistoryLimit = 8;
// The page's identity backfill: the gateway entry ids of the conversation's recent messages.
inline constexpr int kIdentityBackfillHistoryLimit = 50;
// A queued send's turn, at its end: its question among the session's newest entries, however many
// tool calls and results the turn added after it.
inline constexpr int kQueuedTurnHistoryLimit = 50;
// The recovery of missed replies: one read per conversation, reaching back over its recent turns.
inline constexpr int kMissedRepliesHistoryLimit = 200;

}  // namespace vel::conversation
