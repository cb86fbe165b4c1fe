/*
 * Feeds parse_line a table of lines and compares each result as one text. That text starts with
 * the kind of line and puts names, arguments and wait texts in brackets, so a wrong alternative or
 * a stray blank shows up in the comparison.
 */
#include "script.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace vel::invoke {
namespace {

// Joins the call operators of several lambdas in one object, so that std::visit picks the one for
// the alternative held. An alternative added to ScriptLine without a lambda here fails to compile.
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};

// A line as parse_line understood it, in one comparable text.
std::string shown(const ScriptLine& l) {
  // std::visit needs the same return type from each lambda; the first names std::string because a
  // bare "skip" would give const char*.
  return std::visit(overloaded{
                        [](const SkipLine&) -> std::string { return "skip"; },
                        [](const RunCommand& c) { return "run [" + c.name + "] [" + c.args + "]"; },
                        [](const Sleep& s) { return "sleep " + std::to_string(s.duration.count()); },
                        [](const WaitEvent& w) {
                          return "wait [" + w.name + "] " + std::to_string(w.timeout.count()) + " [" + w.text + "]";
                        },
                        [](const BadLine& b) { return "bad [" + b.command + "] " + b.error; },
                    },
                    l);
}

TEST(ScriptLine, ReadsEachKindOfLine) {
  const std::string sleep_usage = "bad [sleep] usage: sleep <ms>";
  const std::string wait_usage = "bad [wait-event] usage: wait-event <name> <timeout ms> [<text>]";
  // Besides plain lines, the table covers carriage returns left by CRLF files, a '#' inside a
  // word, which starts no comment, and a sleep of 99999999999, too large for the 32-bit count.
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"", "skip"},
      {"   \t", "skip"},
      {"\r", "skip"},
      {"# a comment", "skip"},
      {"   # indented comment", "skip"},
      {"gateway_status", "run [gateway_status] [{}]"},
      {"gateway_status\r", "run [gateway_status] [{}]"},
      {"  connect_gateway   {\"a\": [1, 2]}  ", "run [connect_gateway] [{\"a\": [1, 2]}]"},
      {"cmd\t{\"x\":\"a b\"}", "run [cmd] [{\"x\":\"a b\"}]"},
      {"cmd not json", "run [cmd] [not json]"},  // the driver reports the bad JSON
      {"cmd#x", "run [cmd#x] [{}]"},
      {"sleep 250", "sleep 250"},
      {"sleep 0", "sleep 0"},
      {"sleep", sleep_usage},
      {"sleep -1", sleep_usage},
      {"sleep 1.5", sleep_usage},
      {"sleep 10 20", sleep_usage},
      {"sleep 99999999999", sleep_usage},
      {"wait-event chat:event 5000", "wait [chat:event] 5000 []"},
      {"wait-event chat:event 5000 final", "wait [chat:event] 5000 [final]"},
      {"wait-event chat:event 0 \"state\":\"final\"", "wait [chat:event] 0 [\"state\":\"final\"]"},
      {"wait-event chat:event 10   two words  ", "wait [chat:event] 10 [two words]"},
      {"wait-event", wait_usage},
      {"wait-event chat:event", wait_usage},
      {"wait-event chat:event soon", wait_usage},
      {"wait-event 100", wait_usage},
  };
  for (const auto& c : cases) {
    // Names the failing line in the output, as all cases share one EXPECT.
    SCOPED_TRACE("line: '" + c.line + "'");
    EXPECT_EQ(shown(parse_line(c.line)), c.expected);
  }
}

}  // namespace
}  // namespace vel::invoke
