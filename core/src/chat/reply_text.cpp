#include "vel/chat/reply_text.hpp"

namespace vel::chat {

ReplyFold fold_reply_text(std::string text, std::string_view delta_text, bool replace, std::string_view snapshot) {
  if (!delta_text.empty()) {
    if (replace) {
      text = delta_text;  // the gateway rewrote the text so far
    } else {
      text += delta_text;
    }
    return {std::move(text), std::string(delta_text), replace};
  }
  if (snapshot.empty()) return {std::move(text), std::string(), replace};
  if (snapshot.starts_with(text)) {
    std::string delta(snapshot.substr(text.size()));
    text += delta;
    return {std::move(text), std::move(delta), replace};
  }
  // The snapshot does not continue what we have: the text (and the page's) starts again.
  return {std::string(snapshot), std::string(snapshot), true};
}

}  // namespace vel::chat
