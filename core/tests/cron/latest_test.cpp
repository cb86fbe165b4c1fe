// The latest result of a managed job, on a real database file.
#include "vel/cron/latest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cron_fixture.hpp"
#include "vel/conversation/cron/output_runs.hpp"

namespace vel::cron {
namespace {

using conversation::CronRunImport;

// The fixture is inherited protected, so its store and insert helpers are usable in the test
// bodies but are not part of the test class's public face.
class CronLatest : public ::testing::Test, protected test::CronFixture {
 protected:
  // Both outcomes become one string, JSON text or the error's display text, so a single comparison
  // also shows which outcome it was.
  std::string latest(std::string_view job_id) {
    auto r = test::await(latest_cron_output_result(store(), job_id));
    return r ? to_json(*r).dump() : r.error().display();
  }
  // ASSERT_TRUE returns only from this helper, so after a failed import the test body still runs
  // on.
  void import(std::vector<CronRunImport> runs) {
    auto r = test::await(conversation::import_cron_runs(store(), std::move(runs)));
    ASSERT_TRUE(r) << r.error();
  }
};

TEST_F(CronLatest, AnswersTheTrimmedJobsNewestImportedRun) {
  insert_bound("agent:main:a", "job-a", 1);
  import({{"job-a:run:1", "job-a", "agent:main:a", "A", "cron-1", "first", 100, 150, 200, false},
          {"job-a:run:2", "job-a", "agent:main:a", "A", std::nullopt, std::nullopt, 300, 300, 400, true}});
  // Run 2 is newer but was skipped and has no message, so run 1 answers with its times 100 and
  // 150.
  const std::string first =
      R"({"jobId":"job-a","messageId":"cron-1","content":"first","effectiveRunAtMs":100,"createdAtMs":150})";
  EXPECT_EQ(latest(" job-a\t"), first);
  // Retired, the job still answers.
  ASSERT_TRUE(test::await(conversation::retire_output_job(store(), "job-a", 500)));
  ASSERT_TRUE(test::await(conversation::settle_output_retirement(store(), "job-a", 500, true)));
  EXPECT_EQ(latest("job-a"), first);

  // Only skipped runs, or nothing at all: null.
  insert_bound("agent:main:b", "job-b", 2);
  import({{"job-b:run:1", "job-b", "agent:main:b", "B", std::nullopt, std::nullopt, 100, 100, 101, true}});
  EXPECT_EQ(latest("job-b"), "null");
  EXPECT_EQ(latest("job-unknown"), "null");
}

TEST_F(CronLatest, RefusesAnInvalidJobId) {
  // Blank after trimming, one character over the limit of 512, and a control character.
  for (const std::string& id : {std::string("  "), std::string(513, 'j'), std::string("job\x01")})
    EXPECT_EQ(latest(id), "internal error: invalid cron job id") << id;
  // The limit is inclusive: 512 characters pass the check and simply find no job.
  EXPECT_EQ(latest(std::string(512, 'j')), "null");
}

}  // namespace
}  // namespace vel::cron
