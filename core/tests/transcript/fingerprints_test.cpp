/*
 * Pins how a message is reduced to the fingerprints by which two copies of it are recognised as
 * the same. One table drives message_fingerprints over hand-built messages, a second test compares
 * two messages directly, and the last two read whole transcripts through transcript_fingerprints.
 * A message can give an "id:" entry from its key and a "text:" entry from its content; either is
 * left out when nothing remains of it after normalising.
 */
#include <gtest/gtest.h>

#include "transcript_test_support.hpp"
#include "vel/transcript/fingerprints.hpp"

namespace vel::transcript {
namespace {

TEST(MessageFingerprints, KeyAndTextNormalised) {
  struct Case {
    const char* name;
    TranscriptMessage message;
    Fingerprints expected;
  };
  // 200 two-byte characters make 400 bytes, so a cut at 160 characters keeps 320 bytes, while a
  // cut at 160 bytes would keep only 80 characters.
  std::string e_acute_200;
  for (int i = 0; i < 200; ++i) e_acute_200 += "\xC3\xA9";  // "é", two bytes each
  // The two leading spaces are trimmed before counting: 150 letters and 10 digits then fill the
  // 160 characters exactly, and the tail drops off.
  const std::string long_ascii = "  " + std::string(150, 'A') + "0123456789" + "tail that is cut off";
  const Case cases[] = {
      {"key with :user, text", {1, "user", "  Hello World  ", " Run-1:USER "}, {"id:run-1", "text:hello world"}},
      {"key alone", {1, "user", "", "run-1"}, {"id:run-1"}},
      {"key that is only the suffix", {1, "user", "x", ":user"}, {"text:x"}},
      {"blank key", {1, "user", "x", "   "}, {"text:x"}},
      {"manifest after a blank line",
       {1, "user", "Look at this \n\nAttachment manifest:\n- a.png\n\nmore", {}},
       {"text:look at this"}},
      {"manifest after one line feed, any case", {1, "user", "See file\nATTACHMENT MANIFEST: b.txt", {}}, {"text:see file"}},
      {"blank-line manifest wins over an earlier one-line one",
       {1, "user", "a\nattachment manifest: x\n\nattachment manifest: y", {}},
       {"text:a\nattachment manifest: x"}},
      {"trimmed before the cut: a manifest at the very start is text",
       {1, "user", "\nAttachment manifest: c.txt", {}},
       {"text:attachment manifest: c.txt"}},
      {"160 characters, not bytes", {1, "user", e_acute_200, {}}, {"text:" + e_acute_200.substr(0, 320)}},
      {"160 ASCII characters, lower-cased", {1, "user", long_ascii, {}},
       {"text:" + std::string(150, 'a') + "0123456789"}},
      {"non-ASCII letters keep their case", {1, "user", "\xC3\x89" "cole", {}}, {"text:\xC3\x89" "cole"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_fingerprints(c.message), c.expected);
  }
}

TEST(MessageFingerprints, TextsEqualInTheirFirst160CharactersMatch) {
  const std::string head(160, 'q');
  EXPECT_EQ(message_fingerprints({1, "user", head + " one ending", {}}),
            message_fingerprints({1, "user", "  " + head + " another ending", {}}));
}

TEST(TranscriptFingerprints, UserLinesOnlyWithTheirKeysAndTexts) {
  const Fingerprints expected = {"id:run-a", "text:plan the trip to oslo", "id:run-b", "text:part one, part two"};
  EXPECT_EQ(transcript_fingerprints(test::fixture_path("fingerprints.jsonl")), expected);
}

TEST(TranscriptFingerprints, AFileThatCannotBeReadHasNone) {
  EXPECT_EQ(transcript_fingerprints(test::fixture_path("no-such-file.jsonl")), Fingerprints{});
  EXPECT_EQ(transcript_fingerprints(test::fixture_path("")), Fingerprints{});  // a folder
}

}  // namespace
}  // namespace vel::transcript
