#include "vel/client/files.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndANewFileIsPrivate) {
  TempDir dir;
  auto target = dir / "x" / "y" / "openclaw.json";
  ASSERT_TRUE(write_file_atomic(target, "{}"));
  EXPECT_EQ(testing::read_file(target), "{}");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(WriteFileAtomic, ReplacementKeepsTheOldModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "config.json";
  testing::write_file(target, "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(WriteFileAtomic, AFileOfSecretsIsPrivateWhateverItsOldMode) {
  TempDir dir;
  auto target = dir / "openclaw.json";
  testing::write_file(target, "{}");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, R"({"token":"t"})", {.secret = true}));
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(WriteFileAtomic, FailuresNameTheOperationAndLeaveTheTargetAlone) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  auto r = write_file_atomic(dir / "file" / "sub" / "t.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("internal error: create " + (dir / "file" / "sub").string() + ": "))
      << r.error().display();

  // A directory in the target's place: the rename fails, naming the temporary file and the target.
  fs::create_directories(dir / "t.json" / "inner");
  r = write_file_atomic(dir / "t.json", "{}");
  ASSERT_FALSE(r);
  const auto text = r.error().display();
  EXPECT_TRUE(text.starts_with("internal error: rename " + (dir / "t.json.tmp").string())) << text;
  EXPECT_NE(text.find(" -> " + (dir / "t.json").string() + ": "), std::string::npos) << text;
  EXPECT_TRUE(fs::is_directory(dir / "t.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);

  // A folder we may not write to (skipped as root, who may write anywhere).
  if (::geteuid() != 0) {
    fs::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0500);
    r = write_file_atomic(dir / "ro" / "t.json", "{}");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("internal error: write ")) << r.error().display();
  }
}

TEST(WriteFileAtomic, ConcurrentWritersNeverMixTheirBytes) {
  TempDir dir;
  auto target = dir / "shared.json";
  const std::string a(64 * 1024, 'a'), b(64 * 1024, 'b');
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(write_file_atomic(target, i % 2 ? a : b));
    });
  for (auto& t : writers) t.join();
  auto content = testing::read_file(target);
  EXPECT_TRUE(content == a || content == b);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace vel
