// Tails of the gateway's log files.
#include "vel/client/text.hpp"
#include "vel/gateway/process/log_tail.hpp"

#include <string>

#include <gtest/gtest.h>

#include "gateway_env.hpp"

namespace vel::gateway {
namespace {

using testing::GatewayEnv;
using vel::testing::write_file;

// U+FFFD in UTF-8, three bytes long, so a repaired text can be longer than the bytes it came from.
const std::string kFffd = "\xEF\xBF\xBD";

// A sequence that starts validly and breaks off counts as one replacement: E2 82 before "x" gives
// one. Bytes that cannot form a valid start count singly: A0 may not follow ED, so ED, A0 and 80
// give three.
TEST(Utf8Lossy, ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string name, in, out;
  };
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"valid multibyte", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation bytes", "\x80\x80x", kFffd + kFffd + "x"},
      {"truncated 3-byte sequence then ascii", "\xE2\x82x", kFffd + "x"},
      {"truncated 4-byte sequence at the end", "a\xF0\x9F\x98", "a" + kFffd},
      {"overlong", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"invalid lead", "\xFFz", kFffd + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_lossy(c.in), c.out);
  }
}

TEST(LogTail, ReadsTheLastBytesOfGatewayLog) {
  GatewayEnv env;
  const std::string hundred(100, 'x');
  write_file(env.state() / "gateway.log", hundred);
  // A limit above the file's size and one equal to it both give the whole file.
  EXPECT_EQ(gateway_log_tail(65536), hundred);
  EXPECT_EQ(gateway_log_tail(100), hundred);

  write_file(env.state() / "gateway.log", "first line\nlast line\n  ");
  EXPECT_EQ(gateway_log_tail(12), "last line\n  ");  // not trimmed
  EXPECT_EQ(gateway_log_tail(0), "");
}

TEST(LogTail, ACutThroughACharacterReadsAsReplacement) {
  GatewayEnv env;
  // The literal is split because a hex escape takes every hex digit after it: unsplit, "cd" would
  // become part of \xAC.
  write_file(env.state() / "gateway.log", "ab\xE2\x82\xAC" "cd");  // "ab€cd"
  // The limit counts bytes in the file, not in the result: of its 7 bytes the last 4 are 82 AC c
  // d, and one more takes in the whole character.
  EXPECT_EQ(gateway_log_tail(4), kFffd + kFffd + "cd");  // two stray bytes of the euro sign
  EXPECT_EQ(gateway_log_tail(5), "\xE2\x82\xAC" "cd");
}

TEST(LogTail, ErrLogIsTrimmedAndMissingFilesAreEmpty) {
  GatewayEnv env;
  EXPECT_EQ(gateway_log_tail(65536), "");
  EXPECT_EQ(gateway_err_log_tail(65536), "");

  std::filesystem::create_directories(env.state() / "logs");
  write_file(env.state() / "logs" / "gateway.err.log", "old\n\n  Error: port in use \r\n\t");
  EXPECT_EQ(gateway_err_log_tail(65536), "old\n\n  Error: port in use");
  // The 22 bytes are counted before trimming: 18 of text and the 4 blanks after it.
  EXPECT_EQ(gateway_err_log_tail(22), "Error: port in use");

  // A folder where the file should be reads as nothing.
  std::filesystem::create_directories(env.state() / "gateway.log");
  EXPECT_EQ(gateway_log_tail(65536), "");
}

TEST(LogTail, EmptyWithoutHome) {
  GatewayEnv env;
  // With the file in place, an empty result can only come from the missing HOME.
  write_file(env.state() / "gateway.log", "text");
  vel::testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(gateway_log_tail(65536), "");
  EXPECT_EQ(gateway_err_log_tail(65536), "");
}

}  // namespace
}  // namespace vel::gateway
