// DingTalk recipient resolution against the fake `dws` (testing/fake_dws), a real process
// first on PATH: its two command lines, how each answer is read, and when it is not run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vel/cron/dingtalk_target.hpp"
#include "vel/testing/fake_dws.hpp"
#include "vel/testing/support.hpp"

namespace vel::cron {
namespace {

using vel::testing::FakeDws;
using Status = DingtalkTargetStatus;
using namespace std::chrono_literals;

// Compared in full with the recorded calls, so any change to the order or number of arguments
// fails the tests.
const std::vector<std::string> kStatusArgs = {"auth", "status", "--format", "json"};
std::vector<std::string> search_args(const std::string& keyword) {
  return {"aisearch", "person", "--keyword", keyword, "--dimension", "jobNumber", "--format", "json"};
}

// Both fields must be the boolean true; the status cases below show that a string or a missing
// token_valid does not count as signed in.
constexpr const char* kSignedIn = R"({"authenticated":true,"token_valid":true})";
constexpr const char* kOneUser = R"({"result":[{"userId":"u1"}]})";

DingtalkTargetResolution resolved(const char* target) { return DingtalkTargetResolution::resolved(target); }
DingtalkTargetResolution failed(Status s) { return DingtalkTargetResolution::failed(s); }

// Runs the whole lookup, status and then search, on the calling thread; tests pass options only
// when they need another time limit.
DingtalkTargetResolution resolve_number(std::string_view value, DwsOptions options = {}) {
  return resolve_dingtalk_target_blocking(DingtalkTargetKind::EmployeeNumber, value, options);
}

TEST(DingtalkUserId, NormalisedWithoutRunningTheTool) {
  // The prefix is optional on input, present on output and matched by exact case. Outer white
  // space goes, including the ideographic and no-break spaces, but none may remain inside. The
  // length limit counts the id without its prefix: 256 characters pass both bare and after
  // "user:", while 257 fail.
  const std::vector<std::pair<std::string, DingtalkTargetResolution>> cases = {
      {"  user:abc_01 ", resolved("user:abc_01")},
      {"abc-01", resolved("user:abc-01")},
      {"a.b", resolved("user:a.b")},
      {"\u3000u1\u00a0", resolved("user:u1")},
      {"user:", failed(Status::InvalidInput)},
      {"user: abc", failed(Status::InvalidInput)},
      {"USER:abc", failed(Status::InvalidInput)},
      {"user:user:x", failed(Status::InvalidInput)},
      {"", failed(Status::InvalidInput)},
      {"a b", failed(Status::InvalidInput)},
      {std::string(256, 'x'), DingtalkTargetResolution::resolved("user:" + std::string(256, 'x'))},
      {"user:" + std::string(256, 'x'), DingtalkTargetResolution::resolved("user:" + std::string(256, 'x'))},
      {std::string(257, 'x'), failed(Status::InvalidInput)},
  };
  // A user id needs no lookup, so the answers must be equal with the tool present and with it
  // missing.
  for (auto install : {FakeDws::Install::executable, FakeDws::Install::missing}) {
    FakeDws dws(install);
    for (const auto& [value, expected] : cases) {
      SCOPED_TRACE(value);
      EXPECT_EQ(resolve_dingtalk_target_blocking(DingtalkTargetKind::UserId, value), expected);
    }
    EXPECT_TRUE(dws.calls().empty());
  }
}

TEST(DingtalkEmployeeNumber, RefusedBeforeAnyRun) {
  FakeDws dws;
  dws.status().out(kSignedIn);
  dws.search().out(kOneUser);
  // Covers empty and blank input, one character over the length limit, inner white space, shell
  // characters and non-ASCII text. A leading hyphen is refused because the value becomes a command
  // argument and could read as an option; the hyphen inside "A-1_b" further down is accepted.
  const std::vector<std::string> refused = {
      "", "   ", std::string(257, '1'), "12\t34", "1\n2", "-h", "--format", "-1", "a b", "12;rm -rf x",
      "$(touch x)", "'1'", "\"1\"", "1.2", "\u5de5\u53f7", "a=b", "--keyword=1",
  };
  for (const auto& value : refused) {
    SCOPED_TRACE(value);
    EXPECT_EQ(resolve_number(value), failed(Status::InvalidInput));
  }
  EXPECT_TRUE(dws.calls().empty());
  // The longest accepted number, and one trimmed first, do reach the tool.
  EXPECT_EQ(resolve_number(std::string(256, '7')), resolved("user:u1"));
  // The recorded search holds "A-1_b" without its outer white space, so trimming happens before
  // both the check and the command line.
  EXPECT_EQ(resolve_number("  A-1_b\t"), resolved("user:u1"));
  // Each resolution starts with its own status run: two numbers give four calls, and a sign-in
  // seen for the first is not reused for the second.
  EXPECT_EQ(dws.calls(), (std::vector<std::vector<std::string>>{kStatusArgs, search_args(std::string(256, '7')),
                                                                 kStatusArgs, search_args("A-1_b")}));
}

TEST(DingtalkEmployeeNumber, ToolMissingOrNotExecutable) {
  for (auto install : {FakeDws::Install::missing, FakeDws::Install::not_executable}) {
    FakeDws dws(install);
    // A file that exists but can't be executed gives the same status as no file, which keeps an
    // unusable tool distinct from a failed run.
    EXPECT_EQ(resolve_number("1001"), failed(Status::ResolverUnavailable));
    EXPECT_TRUE(dws.calls().empty());
  }
}

// One scripted pair of runs for employee number 1001, with the answer and the number of runs
// expected from it.
struct RunCase {
  const char* name;
  std::function<void(FakeDws&)> script;
  DingtalkTargetResolution expected;
  std::size_t calls;  // 1: the search was not run
};

void run_cases(const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case keeps recorded calls and scripts from leaking into the next one.
    FakeDws dws;
    c.script(dws);
    EXPECT_EQ(resolve_number("1001"), c.expected);
    const auto calls = dws.calls();
    // Must be fatal, since the lines below index into calls. It leaves run_cases, so the cases
    // after a wrong count are not run.
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls[0], kStatusArgs);
    if (c.calls == 2) {
      EXPECT_EQ(calls[1], search_args("1001"));
    }
  }
}

TEST(DingtalkEmployeeNumber, StatusRunAnswers) {
  // Scripts a good search in every case, so a search that wrongly runs after a bad status shows as
  // a resolved user and a second call instead of passing unnoticed.
  const auto status = [](const char* out, int code) {
    return [out, code](FakeDws& d) {
      d.status().out(out).code(code);
      d.search().out(kOneUser);
    };
  };
  // The output must first parse as exactly one JSON value without repeated keys; otherwise the
  // provider counts as unavailable, even if the text says "token expired". With exit 0 the two
  // sign-in flags decide. With a failing exit the error fields decide, and permission is tested
  // before sign-in, so "forbidden" together with "token" gives PermissionDenied. A signed-in
  // answer with exit 1 is still a failure.
  run_cases({
      {"signed in", status(kSignedIn, 0), resolved("user:u1"), 2},
      {"token not valid", status(R"({"authenticated":true,"token_valid":false})", 0), failed(Status::NotAuthenticated),
       1},
      {"authenticated as a string", status(R"({"authenticated":"true","token_valid":true})", 0),
       failed(Status::NotAuthenticated), 1},
      {"token_valid missing", status(R"({"authenticated":true})", 0), failed(Status::NotAuthenticated), 1},
      {"not an object", status(R"([true])", 0), failed(Status::NotAuthenticated), 1},
      {"code 403", status(R"({"error":{"code":"403"}})", 1), failed(Status::PermissionDenied), 1},
      {"numeric 60011", status(R"({"error":{"code":60011}})", 3), failed(Status::PermissionDenied), 1},
      {"permission in capitals", status(R"({"error":{"message":"PERMISSION denied"}})", 1),
       failed(Status::PermissionDenied), 1},
      {"auth scope in Chinese", status("{\"errorMsg\":\"\u8d85\u51fa\u6388\u6743\u8303\u56f4\"}", 1),
       failed(Status::PermissionDenied), 1},
      {"token expired", status(R"({"errorMsg":"Token expired"})", 1), failed(Status::NotAuthenticated), 1},
      {"login in Chinese", status("{\"error\":{\"category\":\"\u8bf7\u5148\u767b\u5f55\"}}", 1),
       failed(Status::NotAuthenticated), 1},
      {"permission wins over token", status(R"({"errorCode":"forbidden","errorMsg":"token"})", 1),
       failed(Status::PermissionDenied), 1},
      {"busy", status(R"({"error":{"message":"busy"}})", 1), failed(Status::ProviderUnavailable), 1},
      {"no error fields", status(R"({})", 1), failed(Status::ProviderUnavailable), 1},
      {"error as a text", status(R"({"error":"forbidden"})", 1), failed(Status::ProviderUnavailable), 1},
      {"signed in but failing", status(kSignedIn, 1), failed(Status::ProviderUnavailable), 1},
      {"plain text, exit 0", status("signed in as Li", 0), failed(Status::ProviderUnavailable), 1},
      {"plain text, exit 1", status("token expired", 1), failed(Status::ProviderUnavailable), 1},
      {"JSON then text", status(R"({"authenticated":true,"token_valid":true} ok)", 0),
       failed(Status::ProviderUnavailable), 1},
      {"repeated key", status(R"({"authenticated":false,"authenticated":true,"token_valid":true})", 0),
       failed(Status::ProviderUnavailable), 1},
      {"JSON on stderr only",
       [](FakeDws& d) {
         // With nothing usable on standard output, the answer is taken from standard error.
         d.status().err(kSignedIn);
         d.search().out(kOneUser);
       },
       resolved("user:u1"), 2},
      {"text on stdout, JSON on stderr",
       [](FakeDws& d) {
         // Text that is not JSON on standard output doesn't end the reading; standard error is
         // still tried.
         d.status().out("warning: old version\n").err(kSignedIn);
         d.search().out(kOneUser);
       },
       resolved("user:u1"), 2},
      {"JSON on stdout wins over stderr",
       [](FakeDws& d) {
         // The two streams contradict each other here, so a reader that preferred standard error
         // would answer NotAuthenticated after one call.
         d.status().out(kSignedIn).err(R"({"authenticated":false})");
         d.search().out(kOneUser);
       },
       resolved("user:u1"), 2},
  });
}

TEST(DingtalkEmployeeNumber, SearchRunAnswers) {
  const auto search = [](const char* out, int code) {
    return [out, code](FakeDws& d) {
      // The status run always succeeds here, so each case reaches the search and expects two
      // calls.
      d.status().out(kSignedIn);
      d.search().out(out).code(code);
    };
  };
  // Ids are normalised before duplicates are dropped: "u1" and "user:u1" are one user and resolve,
  // while "u1" and "u2" are ambiguous. Entries without a usable string id are skipped, so "
  // USER:u9" falls away and "  u3 " alone gives user:u3. An empty array means not found, but a
  // result that is missing or not an array is a provider failure. Only the boolean false in
  // success marks an error; the text "false" does not.
  run_cases({
      {"same user twice", search(R"({"result":[{"userId":"u1"},{"userId":"user:u1"}]})", 0), resolved("user:u1"), 2},
      {"two users", search(R"({"result":[{"userId":"u1"},{"userId":"u2"}]})", 0), failed(Status::Ambiguous), 2},
      {"none", search(R"({"result":[]})", 0), failed(Status::NotFound), 2},
      {"no usable id", search(R"({"result":[{"name":"x"},{"userId":5},"u1",{"userId":"bad id"}]})", 0),
       failed(Status::NotFound), 2},
      {"one usable among others", search(R"({"result":[{"userId":" USER:u9"},{"userId":"  u3 "}]})", 0),
       resolved("user:u3"), 2},
      {"result an object", search(R"({"result":{}})", 0), failed(Status::ProviderUnavailable), 2},
      {"no result", search(R"({"data":[]})", 0), failed(Status::ProviderUnavailable), 2},
      {"success false with code", search(R"({"success":false,"errorCode":"60011","result":[{"userId":"u1"}]})", 0),
       failed(Status::PermissionDenied), 2},
      {"success false alone", search(R"({"success":false})", 0), failed(Status::ProviderUnavailable), 2},
      {"success false as text", search(R"({"success":"false","result":[{"userId":"u1"}]})", 0), resolved("user:u1"),
       2},
      {"success true", search(R"({"success":true,"result":[{"userId":"u1"}]})", 0), resolved("user:u1"), 2},
      {"exit 1 with a result", search(R"({"result":[{"userId":"u1"}]})", 1), failed(Status::ProviderUnavailable), 2},
      {"exit 1 unauthorized", search(R"({"errorMsg":"Unauthorized"})", 1), failed(Status::NotAuthenticated), 2},
      {"plain text", search("no such person", 0), failed(Status::ProviderUnavailable), 2},
  });
}

TEST(DingtalkEmployeeNumber, OutputOverOneMebibyteIsNotRead) {
  // A valid answer padded with white space across both streams: 1 048 576 bytes in all are
  // read, one more are not.
  const std::string status = kSignedIn;
  const std::string search = kOneUser;
  // The scenario is passed by value, yet its settings still reach the fake it came from.
  const auto padded = [](FakeDws::Scenario s, const std::string& json, std::size_t total) {
    // The limit applies to the sum of both streams. The status answer has 41 bytes, so a total of
    // 1 048 576 leaves 1 048 535 of padding: 524 267 on standard output and 524 268 on standard
    // error. Neither stream alone comes near the limit.
    const std::size_t pad = total - json.size();
    s.out(json).out_bytes(pad / 2).err_bytes(pad - pad / 2);
  };
  // Both runs are tried at the limit and one byte over it, since each reads its output separately.
  for (bool on_status : {true, false}) {
    for (std::size_t total : {kDwsOutputLimit, kDwsOutputLimit + 1}) {
      SCOPED_TRACE(std::string(on_status ? "status " : "search ") + std::to_string(total));
      FakeDws dws;
      if (on_status) {
        padded(dws.status(), status, total);
        dws.search().out(search);
      } else {
        dws.status().out(status);
        padded(dws.search(), search, total);
      }
      // Output that is too long is refused as a whole, although the JSON at its start would be
      // valid if cut there.
      const auto expected = total == kDwsOutputLimit ? resolved("user:u1") : failed(Status::ProviderUnavailable);
      EXPECT_EQ(resolve_number("1001"), expected);
    }
  }
}

TEST(DingtalkEmployeeNumber, AToolPrintingPastOneMebibyteIsStoppedThere) {
  // It would go on for a minute after printing: it is killed as soon as it goes past the
  // mebibyte, long before its time limit, and answers as an answer too long to read.
  for (bool on_status : {true, false}) {
    SCOPED_TRACE(on_status ? "status" : "search");
    FakeDws dws;
    // Keeps a handle on the scenario that misbehaves, so that its process id can be asked for
    // after the run.
    auto chatty = on_status ? dws.status() : dws.search();
    if (on_status) {
      dws.search().out(kOneUser);
    } else {
      dws.status().out(kSignedIn);
    }
    // Twice the limit is printed before the sleep, so the tool crosses the limit while it is still
    // alive and has to be stopped.
    chatty.out(on_status ? kSignedIn : kOneUser).out_bytes(2 * kDwsOutputLimit).sleep_after_seconds(60);
    // The status tells the two ways of stopping apart: had the tool been left until the 30 seconds
    // ran out, the answer would be Timeout and not ProviderUnavailable.
    EXPECT_EQ(resolve_number("1001", {.time_limit = 30s}), failed(Status::ProviderUnavailable));
    const auto pid = chatty.pid();
    // Also proves that the fake really started; without an id, the check below would have nothing
    // to look at.
    ASSERT_TRUE(pid);
    EXPECT_FALSE(vel::testing::process_exists(*pid));  // killed and reaped
  }
}

TEST(DingtalkEmployeeNumber, RunPastItsLimitIsTimeoutAndKilled) {
  for (bool on_status : {true, false}) {
    SCOPED_TRACE(on_status ? "status" : "search");
    FakeDws dws;
    auto slow = on_status ? dws.status() : dws.search();
    if (on_status) {
      dws.search().out(kOneUser);
    } else {
      dws.status().out(kSignedIn);
    }
    // The sleep is set far beyond the 200 ms limit used below, so the answer can't arrive in time
    // even on a slow machine.
    slow.sleep_seconds(60).out(on_status ? kSignedIn : kOneUser);
    EXPECT_EQ(resolve_number("1001", {.time_limit = 200ms}), failed(Status::Timeout));
    // A status run that times out ends the resolution, giving one call; a search that times out
    // has the status run before it, giving two. A killed run is still recorded.
    EXPECT_EQ(dws.calls().size(), on_status ? 1u : 2u);
    const auto pid = slow.pid();
    ASSERT_TRUE(pid);
    EXPECT_FALSE(vel::testing::process_exists(*pid));  // killed and reaped
  }
}

TEST(DingtalkEmployeeNumber, StandardInputIsEmptyAndClosed) {
  FakeDws dws;
  // Reading an open pipe would never end; the limit only turns that into a failure.
  dws.status().read_stdin().out(kSignedIn);
  dws.search().read_stdin().out(kOneUser);
  EXPECT_EQ(resolve_number("1001", {.time_limit = 10s}), resolved("user:u1"));
  // Compares with an optional that holds an empty text: the tool must have read to the end of
  // input and found nothing. An empty optional would not be equal.
  EXPECT_EQ(dws.status().stdin_read(), std::optional<std::string>(""));
  EXPECT_EQ(dws.search().stdin_read(), std::optional<std::string>(""));
}

TEST(DingtalkEmployeeNumber, AsynchronousFormOnTheBlockingPool) {
  FakeDws dws;
  dws.status().out(kSignedIn);
  dws.search().out(R"({"result":[{"userId":"u1"},{"userId":"u2"}]})");
  // Starts empty, so a coroutine that never reached its assignment would fail the comparison
  // below.
  std::optional<DingtalkTargetResolution> got;
  vel::testing::run_coro([&got]() -> boost::asio::awaitable<void> {
    // Spaces around the number show that this form trims as the blocking one does: the recorded
    // search has "1001".
    got = co_await resolve_dingtalk_target(DingtalkTargetKind::EmployeeNumber, " 1001 ");
  });
  EXPECT_EQ(got, failed(Status::Ambiguous));
  EXPECT_EQ(dws.calls(), (std::vector<std::vector<std::string>>{kStatusArgs, search_args("1001")}));
}

TEST(DingtalkPieces, ClassifyAndWrite) {
  // Exactly five places are searched: category, code and message inside error, and errorCode and
  // errorMsg beside it. The match is on contained text regardless of case, and values that are not
  // strings are searched too, so the number 4031 matches 403 and an errorMsg object matches
  // through its inner text. Anything unmatched is ProviderUnavailable.
  const std::vector<std::pair<const char*, Status>> errors = {
      {R"({"error":{"category":"x","code":"y","message":"z"},"errorCode":"403"})", Status::PermissionDenied},
      {R"({"error":{"code":4031}})", Status::PermissionDenied},  // contains 403
      {R"({"error":{"code":null}})", Status::ProviderUnavailable},
      {R"({"errorMsg":{"detail":"unauthenticated"}})", Status::NotAuthenticated},
      {R"({"error":{"message":"AUTHENTICATION required"}})", Status::NotAuthenticated},
      {R"({"message":"permission"})", Status::ProviderUnavailable},  // not one of the five fields
      {R"("forbidden")", Status::ProviderUnavailable},
  };
  for (const auto& [text, expected] : errors) {
    SCOPED_TRACE(text);
    // Comparing the names instead of the enum values makes a mismatch readable in the test output.
    EXPECT_EQ(to_string(classify_dws_error(nlohmann::json::parse(text))), to_string(expected));
  }
  // The target key is written only for a resolved answer; a failure carries its status alone.
  EXPECT_EQ(to_json(resolved("user:u1")).dump(), R"({"status":"resolved","target":"user:u1"})");
  EXPECT_EQ(to_json(failed(Status::NotFound)).dump(), R"({"status":"not_found"})");
  EXPECT_EQ(to_json(failed(Status::ResolverUnavailable)).dump(), R"({"status":"resolver_unavailable"})");
}

TEST(DingtalkPieces, ReadingTheCommandInput) {
  using nlohmann::json;
  // Unknown keys such as "x" are ignored, and the value keeps its spaces, because trimming belongs
  // to the resolution and not to reading the input.
  auto ok = read_resolve_dingtalk_target_input(json{{"kind", "employee_number"}, {"value", " 7 "}, {"x", 1}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (ResolveDingtalkTargetInput{DingtalkTargetKind::EmployeeNumber, " 7 "}));
  // A missing field and a null one are different errors, and the kind is matched by exact case.
  // The messages are compared word for word, so rewording one breaks this test.
  const std::vector<std::pair<json, std::string>> bad = {
      {json{{"value", "7"}}, "missing field `kind`"},
      {json{{"kind", "user_id"}}, "missing field `value`"},
      {json{{"kind", "User_Id"}, {"value", "7"}}, "unknown variant `User_Id`, expected `user_id` or `employee_number`"},
      {json{{"kind", "user_id"}, {"value", 7}}, "invalid type: integer `7`, expected a string"},
      {json{{"kind", "user_id"}, {"value", nullptr}}, "invalid type: null, expected a string"},
  };
  for (const auto& [input, expected] : bad) {
    SCOPED_TRACE(input.dump());
    auto r = read_resolve_dingtalk_target_input(input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, expected);
  }
}

}  // namespace
}  // namespace vel::cron
