// Readers of what the gateway sends, fed values of unexpected shapes: a member of another type
// reads as a missing one, and nothing throws.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/chat/model_switch.hpp"
#include "vel/connection/pairing.hpp"

namespace vel::connection {
namespace {

using Json = nlohmann::json;
using chat::chat_message_text;

// Each row pairs a malformed error with whether it still counts as a pending pairing. A wrongly
// typed code, details or detail code reads as absent, while NOT_PAIRED alone is enough even when
// its requestId is a number.
TEST(GatewayReaders, APendingPairingIsRecognisedWhateverElseTheErrorHolds) {
  const struct {
    std::string name;
    std::string gateway_error;
    bool pending;
  } cases[] = {
      {"code of another type", R"({"code":7,"message":"x"})", false},
      {"details of another type", R"({"code":"X","details":"PAIRING_REQUIRED"})", false},
      {"details code of another type", R"({"code":"X","details":{"code":["PAIRING_REQUIRED"]}})", false},
      {"request id of another type", R"({"code":"NOT_PAIRED","details":{"requestId":12}})", true},
      {"an array", R"(["NOT_PAIRED"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreError in = CoreError::connect_rejected(Json::parse(c.gateway_error));
    const CoreError out = explain_pending_pairing(in);
    if (c.pending) {
      // The text has no "(request ...)" part, because requestId 12 is not a string. The quoted
      // error matches the raw literal only while that literal is written compactly with its keys
      // in sorted order, the way the JSON library dumps it.
      EXPECT_EQ(out.display(), "auth error: connect rejected: pairing is waiting for approval on the gateway; approve "
                               "this device there, then pair again: " +
                                   c.gateway_error);
    } else {
      EXPECT_EQ(out, in);
    }
  }
}

TEST(GatewayReaders, ReplyTextSkipsItemsOfAnUnexpectedShape) {
  // Only the second item has both the type "text" and a string as its text.
  const Json message = {{"content", Json::array({{{"type", 5}, {"text", "typed by number"}},
                                                 {{"type", "text"}, {"text", "kept"}},
                                                 "a bare string",
                                                 {{"type", "text"}, {"text", 3}}})}};
  // An exact match also shows that skipped items leave no separator behind.
  EXPECT_EQ(chat_message_text(message), "kept");
}

}  // namespace
}  // namespace vel::connection
