#pragma once

// The reply text of a chat run, built up event by event:
//
//   ReplyFold f = fold_reply_text(std::move(text), event.delta_text, event.replace, message_text(event.message));
//   text = std::move(f.text);  // the page gets f.delta_text, starting again when f.replace
//
// A delta extends the text (or, with `replace`, stands for all of it); an event without a
// delta but with a whole message is a snapshot: what it has beyond the text so far is the
// delta, and a snapshot that does not continue the text starts it again.

#include <string>
#include <string_view>

namespace vel::chat {

struct ReplyFold {
  std::string text;        // the reply so far, this event included
  std::string delta_text;  // what the page adds to its text (all of it when `replace`)
  bool replace = false;    // the page starts its text again with `delta_text`
};

// One event folded into `text`. `delta_text` and `replace` are the event's; `snapshot` is the
// text of its whole message (empty when it carries none). An event with neither leaves
// everything as it was.
ReplyFold fold_reply_text(std::string text, std::string_view delta_text, bool replace, std::string_view snapshot);

}  // namespace vel::chat
