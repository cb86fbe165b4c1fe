/*
 * Classifies gateway errors, builds the text shown for a finished run and folds a sync failure
 * into a partial result, all on plain values without a store or a gateway. The tests share no
 * state and may run in any order. Each feeds a table of named rows through the functions, and the
 * trace names the row that failed.
 */
#include "vel/cron/outcomes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::cron {
namespace {

using Json = nlohmann::json;

// Takes strings only, so the row with a numeric code has to build its error directly.
CoreError refused(std::string code, std::string message) {
  return CoreError::request_refused({{"code", std::move(code)}, {"message", std::move(message)}});
}

TEST(CronOutcomes, MethodNotFoundAndAdminScopeRefusal) {
  struct Case {
    const char* name;
    CoreError error;
    bool not_found;
    bool admin_scope;
  };
  // Both predicates accept only a request refusal: the same code inside a rejected connect or a
  // backend text counts for neither. The code METHOD_NOT_FOUND matches in either case, while
  // INVALID_REQUEST needs the exact message, and "unknown method: " must be followed by a name.
  const std::vector<Case> cases = {
      {"METHOD_NOT_FOUND", refused("METHOD_NOT_FOUND", "nope"), true, false},
      {"lower-case code", refused("method_not_found", ""), true, false},
      {"the gateway's own form", refused("INVALID_REQUEST", "unknown method: cron.runs"), true, false},
      {"unknown method without a name", refused("INVALID_REQUEST", "unknown method: "), false, false},
      {"unknown method under another code", refused("UNAVAILABLE", "unknown method: cron.runs"), false, false},
      {"scope refusal", refused("INVALID_REQUEST", "missing scope: operator.admin"), false, true},
      {"another scope", refused("INVALID_REQUEST", "missing scope: operator.read"), false, false},
      {"another request error", refused("INVALID_REQUEST", "invalid cron.runs params: limit"), false, false},
      {"code not a string", CoreError::request_refused({{"code", 404}, {"message", "unknown method: x"}}), false,
       false},
      {"a refused connect", CoreError::connect_rejected({{"code", "METHOD_NOT_FOUND"}}), false, false},
      {"a backend error text", CoreError::backend(0, R"({"code":"METHOD_NOT_FOUND"})"), false, false},
      {"unreachable", CoreError::backend_unreachable("cron.runs timed out after 30s"), false, false},
      {"admin required", CoreError::admin_scope_required(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_method_not_found(c.error), c.not_found);
    EXPECT_EQ(is_admin_scope_refusal(c.error), c.admin_scope);
  }
}

TEST(CronOutcomes, RunResultText) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    const char* name;
    // Views of string literals, which live as long as the program, so the rows cannot dangle.
    // Empty braces mean absent, which is a different input from the blank "   ".
    Opt status, error, summary;
    std::string text;
  };
  // This one is a prefix: the trimmed reason, or no_details when the reason is blank or absent,
  // follows it directly. A summary then comes after one empty line, so " model timed out " and "
  // tried twice " end up as two paragraphs.
  const std::string failed = "\u4efb\u52a1\u6267\u884c\u5931\u8d25\u3002\n\u539f\u56e0\uff1a";
  const std::string skipped = "\u4efb\u52a1\u672c\u6b21\u672a\u6267\u884c\u3002";
  const std::string no_text =
      "\u4efb\u52a1\u5df2\u5b8c\u6210\uff0c\u4f46\u6ca1\u6709\u53ef\u663e\u793a\u7684\u6587\u672c\u7ed3\u679c\u3002";
  const std::string no_details = "OpenClaw \u672a\u8fd4\u56de\u9519\u8bef\u8be6\u60c5";
  // The status is matched without regard to case, and an absent or unknown one is handled like ok,
  // so "running" yields its summary. NO_REPLY, in any case and with spaces around it, counts as no
  // summary. A skipped run drops its error text and keeps only the summary.
  const std::vector<Case> cases = {
      {"ok with summary", "ok", {}, "  The weather is fine.\n", "The weather is fine."},
      {"ok, NO_REPLY with spaces", "ok", {}, "  NO_REPLY  ", no_text},
      {"ok, no_reply in lower case", "ok", {}, "no_reply", no_text},
      {"absent status, no summary", {}, {}, {}, no_text},
      {"unknown status", "running", {}, "partial", "partial"},
      {"error, no details, no summary", "error", {}, {}, failed + no_details},
      {"error, blank details", "ERROR", "   ", "", failed + no_details},
      {"error with reason and summary", "Error", " model timed out ", " tried twice ",
       failed + "model timed out\n\ntried twice"},
      {"error, summary NO_REPLY", "error", "boom", "NO_REPLY", failed + "boom"},
      {"skipped", "skipped", "ignored", {}, skipped},
      {"skipped with summary", "SKIPPED", {}, "busy", skipped + "\n\nbusy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_result_text(c.status, c.error, c.summary), c.text);
  }
}

TEST(CronOutcomes, MergeSyncErrorKeepsOnlyAResultThatDidSomething) {
  const CoreError e = CoreError::backend_unreachable("gateway connection closed");
  // An all-default result did nothing worth reporting, so the error itself comes back instead.
  auto nothing = merge_sync_error(SyncCronOutputsResult{}, e);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), e);

  struct Case {
    const char* name;
    SyncCronOutputsResult partial;
  };
  // Each partial result carries a different sign of work, and any one of them is enough to turn
  // the failure into a success with a note.
  SyncCronOutputsResult removed;
  removed.removed_message_ids = {"cron-1"};
  SyncCronOutputsResult imported;
  imported.imported = 1;
  imported.operational_error = "earlier";
  SyncCronOutputsResult skipped;
  skipped.skipped = 2;
  for (const auto& c :
       std::vector<Case>{{"one removed message", removed}, {"one imported", imported}, {"two skipped", skipped}}) {
    SCOPED_TRACE(c.name);
    auto merged = merge_sync_error(c.partial, e);
    ASSERT_TRUE(merged);
    // Starting from the partial result makes the comparison prove that the ids and counts pass
    // through untouched.
    SyncCronOutputsResult expected = c.partial;
    // The new text replaces the "earlier" note of the imported row; it is not joined to it as
    // append_operational_error would do.
    expected.operational_error = "backend unreachable: gateway connection closed";
    EXPECT_EQ(*merged, expected);
  }

  // The separator appears only when there is earlier text, and that text is kept whole, so "a; b"
  // and "c" give "a; b; c".
  EXPECT_EQ(append_operational_error(std::nullopt, "a"), "a");
  EXPECT_EQ(append_operational_error(std::string("a"), "b"), "a; b");
  EXPECT_EQ(append_operational_error(std::string("a; b"), "c"), "a; b; c");
}

}  // namespace
}  // namespace vel::cron
