/*
 * Drives the shell's built-in commands directly, without the grant or the router in front, and
 * checks both the answer and what the window was asked to do. A recording port stands in for the
 * window and a scripted updater for the real one, so nothing is opened or downloaded. The first
 * test runs single calls from a table, each on fresh objects. The updater test instead runs its
 * steps in order on one set of objects, because it counts installs across them.
 */
#include "vel/dispatch/builtins.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "doubles.hpp"

namespace vel::dispatch {
namespace {

using test::RecordingPort;
using test::ScriptedUpdater;

// One call and its outcome. The calls are what the port must have recorded, in order; an empty
// list means that the window was not asked for anything.
struct Case {
  std::string group, command, args;
  Answer answer;
  std::vector<std::string> calls;
};

// The attention cases show how arguments are read. The numbers 1 and 2 and null are known values,
// and another value is refused with its JSON form in the message, so the string "1" appears with
// its quotes and is not taken for the number. Arguments that are no object, or no JSON, count as
// having no value, which turns attention off.
TEST(Builtins, AnswersWhatThePageUsesAndRefusesTheRestClearly) {
  const Case cases[] = {
      {"app", "version", "{}", {true, R"("0.6.48")"}, {}},
      {"app", "name", "{}", {true, R"("Velmora")"}, {}},
      {"window", "is_focused", R"({"label":"main"})", {true, "true"}, {}},
      {"window", "title", "{}", {true, R"("Velmora")"}, {}},
      {"window", "request_user_attention", R"({"value":1})", {true, "null"}, {"attention critical"}},
      {"window", "request_user_attention", R"({"value":2})", {true, "null"}, {"attention info"}},
      {"window", "request_user_attention", R"({"value":null})", {true, "null"}, {"attention off"}},
      {"window", "request_user_attention", R"({"value":7})", {false, R"("unknown attention type 7")"}, {}},
      {"event", "unlisten", R"({"event":"chat:event","eventId":3})", {true, "null"}, {}},
      {"event", "emit", R"({"event":"x:y","payload":{"a":1}})", {true, "null"}, {R"(emit x:y {"a":1})"}},
      {"shell", "open", R"({"path":"https://example.org/a"})", {true, "null"}, {"open https://example.org/a"}},
      {"shell", "open", R"({"path":"https://example.org/a?q=1#f"})", {true, "null"}, {"open https://example.org/a?q=1#f"}},
      // A mail address goes without its query: no header fields, no "attach=" of a local file.
      {"shell", "open", R"({"path":"mailto:ann@example.org?attach=/home/ann/.ssh/id_ed25519"})", {true, "null"},
       {"open mailto:ann@example.org"}},
      {"shell", "open", R"({"path":"mailto:ann@example.org?subject=Hi&attach=%2Fetc%2Fpasswd"})", {true, "null"},
       {"open mailto:ann@example.org"}},
      // Arguments of the wrong shape fall back to the defaults instead of throwing.
      {"shell", "open", R"({"path":5})", {false, ""}, {}},
      {"window", "request_user_attention", R"({"value":"1"})", {false, R"("unknown attention type \"1\"")"}, {}},
      {"window", "request_user_attention", "[1]", {true, "null"}, {"attention off"}},
      {"window", "request_user_attention", "not json", {true, "null"}, {"attention off"}},
      {"event", "emit", R"({"event":5,"payload":1})", {false, R"("event name missing")"}, {}},
      {"event", "emit", R"({"event":"x:y"})", {true, "null"}, {"emit x:y null"}},
      // Refused by the opener's rule before anything opens.
      {"shell", "open", R"({"path":"/etc/passwd"})", {false, ""}, {}},
      {"shell", "open", R"({"path":"file:///etc/passwd"})", {false, ""}, {}},
      {"shell", "open", "{}", {false, ""}, {}},
      // Allowed, but without meaning here.
      {"updater", "check", "{}", {false, R"("Command plugin:updater|check is not available in this build")"}, {}},
      {"tray", "set_tooltip", "{}", {false, R"("Command plugin:tray|set_tooltip is not available in this build")"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + "|" + c.command + " " + c.args);
    // A fresh port for each case keeps the calls of one case out of the next.
    RecordingPort port;
    // No updater is passed here, which is why "check" is answered as not available in this table.
    Builtins builtins({"Velmora", "0.6.48", "com.velmora.desktop"}, port);
    const Answer got = builtins.call(c.group, c.command, c.args);
    EXPECT_EQ(got.ok, c.answer.ok);
    // The text is compared only where the case gives one. The other cases still pin the failure
    // and, below, that nothing was opened.
    if (!c.answer.json.empty()) {
      EXPECT_EQ(got.json, c.answer.json);
    }
    EXPECT_EQ(port.calls, c.calls);
  }
}

// Both calls listen to the same event, so the id has to come from the registration and not from
// the event's name. The page's "unlisten" passes such an id, and equal ids would leave it unclear
// which listener is meant.
TEST(Builtins, ListenersGetDistinctIds) {
  RecordingPort port;
  Builtins builtins({"Velmora", "0.6.48", "com.velmora.desktop"}, port);
  const Answer a = builtins.call("event", "listen", R"({"event":"chat:event"})");
  const Answer b = builtins.call("event", "listen", R"({"event":"chat:event"})");
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  EXPECT_NE(a.json, b.json);
}

TEST(Builtins, TheOpenersOwnFailureReachesThePage) {
  RecordingPort port;
  // The address passes the opener's own rule, so the failure can come only from the port. It
  // reaches the page as a JSON string with nothing added.
  port.open_result = std::unexpected(std::string("no handler for tel:"));
  Builtins builtins({"Velmora", "0.6.48", "com.velmora.desktop"}, port);
  EXPECT_EQ(builtins.call("shell", "open", R"({"path":"tel:12345"})"), (Answer{false, R"("no handler for tel:")"}));
}

// The updater's two commands go to the updater (which keeps the offer between them): its offer
// reaches the page in the page's shape, its texts as they are.
TEST(Builtins, TheUpdaterCommandsReachTheUpdater) {
  // The url, signature and size are filled in but do not appear in the answer expected below: the
  // page gets only the versions, the date and the notes. The notes are left unset here and are
  // written as null.
  const updater::Update found{.version = "0.7.0",
                              .current_version = "0.6.48",
                              .date = "2026-05-01T12:00:00Z",
                              .url = "https://downloads.example.org/velmora",
                              .signature = "c2ln",
                              .size = 42};
  using CheckResult = updater::UpdateResult<std::optional<updater::Update>>;
  const std::string no_offer = "There is no update to install: check for updates first.";
  const struct {
    const char* command;
    CheckResult check;
    updater::UpdateResult<void> install;
    Answer answer;
    // A running total, not a count for the step. The first step already makes it 1 although it
    // fails: the built-ins pass the install on without checking for an offer, and the refusal is
    // the updater's. The checks leave the total alone, and so does the unknown "install" at the
    // end.
    int installs;  // installs asked for so far
  } steps[] = {
      {"download_and_install", std::nullopt, std::unexpected(no_offer), error_answer(no_offer), 1},
      {"check", std::unexpected("Cannot reach the update server: timed out"), {},
       error_answer("Cannot reach the update server: timed out"), 1},
      {"check", found, {},
       {true, R"({"currentVersion":"0.6.48","date":"2026-05-01T12:00:00Z","notes":null,"version":"0.7.0"})"}, 1},
      {"download_and_install", std::nullopt, std::unexpected("The signature of the update does not match."),
       error_answer("The signature of the update does not match."), 2},
      {"download_and_install", std::nullopt, {}, {true, "null"}, 3},
      {"check", std::nullopt, {}, {true, "null"}, 3},
      {"install", std::nullopt, {}, error_answer("Command plugin:updater|install is not available in this build"), 3},
  };
  RecordingPort port;
  ScriptedUpdater updater;
  Builtins builtins({"Velmora", "0.6.48", "com.velmora.desktop"}, port, &updater);
  // The steps depend on their order, since the total carries over; moving or adding one changes
  // the totals of those after it.
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " answering " + step.answer.json);
    // Both results are set before each step, so none is left over from the step before.
    updater.check_result = step.check;
    updater.install_result = step.install;
    EXPECT_EQ(builtins.call("updater", step.command, "{}"), step.answer);
    EXPECT_EQ(updater.installs, step.installs);
  }
  // No updater command, failed or not, goes through the window's port.
  EXPECT_TRUE(port.calls.empty());
}

}  // namespace
}  // namespace vel::dispatch
