// The main agent's entry and the copy of its legacy memory files.
#include "vel/gateway/config/main_agent.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json_text.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;
using vel::testing::read_file;
using vel::testing::TempDir;
namespace fs = std::filesystem;

using vel::testing::write_file;

// Each case edits a parsed config in place and checks both the result and the returned flag. A
// default counts only when it is the boolean true: with "default":"true" on ops, main still gets
// default true. A workspace of only spaces counts as missing, so "  " becomes "/s/workspace/main".
TEST(EnsureMainAgent, MarksMainDefaultAndGivesItAWorkspace) {
  struct Case {
    std::string name;
    Json before;
    Json after;
    // Not the same as before != after: the first two cases gain an empty list and still expect
    // false, since no main entry was edited.
    bool changed;
  };
  const Case cases[] = {
      {"no agents: list inserted, nothing else", j(R"({"x":1})"), j(R"({"x":1,"agents":{"list":[]}})"), false},
      {"agents without list", j(R"({"agents":{"defaults":{}}})"), j(R"({"agents":{"defaults":{},"list":[]}})"), false},
      {"no main entry", j(R"({"agents":{"list":[{"id":"ops"}]}})"), j(R"({"agents":{"list":[{"id":"ops"}]}})"), false},
      {"bare main", j(R"({"agents":{"list":[{"id":"main"}]}})"),
       j(R"({"agents":{"list":[{"id":"main","default":true,"workspace":"/s/workspace/main"}]}})"), true},
      {"another default: main only gets a workspace",
       j(R"({"agents":{"list":[{"id":"ops","default":true},{"id":"main","workspace":"  "}]}})"),
       j(R"({"agents":{"list":[{"id":"ops","default":true},{"id":"main","workspace":"/s/workspace/main"}]}})"), true},
      {"default must be the value true",
       j(R"({"agents":{"list":[{"id":"ops","default":"true"},{"id":"main","workspace":"/w"}]}})"),
       j(R"({"agents":{"list":[{"id":"ops","default":"true"},{"id":"main","workspace":"/w","default":true}]}})"),
       true},
      {"first main entry only",
       j(R"({"agents":{"list":["main",{"id":"main","default":true,"workspace":"/w"},{"id":"main"}]}})"),
       j(R"({"agents":{"list":["main",{"id":"main","default":true,"workspace":"/w"},{"id":"main"}]}})"), false},
      {"agents not an object", j(R"({"agents":[]})"), j(R"({"agents":[]})"), false},
      {"agents null stays", j(R"({"agents":null})"), j(R"({"agents":null})"), false},
      {"list not an array", j(R"({"agents":{"list":{}}})"), j(R"({"agents":{"list":{}}})"), false},
      {"root not an object", j("[]"), j("[]"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and the call edits its argument, so each case works on a copy.
    Json doc = c.before;
    EXPECT_EQ(ensure_main_agent(doc, "/s"), c.changed);
    EXPECT_EQ(doc, c.after) << doc.dump();
  }
}

// The fixture only names the folders under one temporary state folder; each test creates the ones
// it needs, so a missing folder is part of the setup.
class MigrateAgentWorkspacesTest : public ::testing::Test {
 protected:
  fs::path state() const { return tmp_.path(); }
  fs::path legacy() const { return state() / "workspace-main"; }
  fs::path target() const { return state() / "workspace" / "main"; }
  Json config_with_workspace(const fs::path& ws) const {
    // Json::array keeps the list an array of one object, since nlohmann can turn nested brace
    // lists into objects.
    return Json{{"agents", {{"list", Json::array({{{"id", "main"}, {"workspace", ws.string()}}})}}}};
  }

  TempDir tmp_;
};

TEST_F(MigrateAgentWorkspacesTest, CopiesMemoryFilesWithoutOverwriting) {
  write_file(legacy() / "MEMORY.md", "legacy memory");
  // A folder whose name ends in .md, to show that the extension alone does not get an entry
  // copied. The call also creates the memory folder around it.
  fs::create_directories(legacy() / "memory" / "nested.md");
  write_file(legacy() / "memory" / "2024-01-01.md", "day one");
  write_file(legacy() / "memory" / "kept.md", "legacy kept");
  write_file(legacy() / "memory" / "notes.MD", "wrong case");
  write_file(legacy() / "memory" / "notes.txt", "not markdown");
  fs::create_directories(target() / "memory");
  write_file(target() / "memory" / "kept.md", "current");
  // The link points at a regular .md file that is itself copied, so link.md could only appear in
  // the target if links were followed or copied.
  fs::create_symlink(legacy() / "memory" / "2024-01-01.md", legacy() / "memory" / "link.md");

  migrate_agent_workspaces(config_with_workspace(target()), state());

  EXPECT_EQ(read_file(target() / "MEMORY.md"), "legacy memory");
  EXPECT_EQ(read_file(target() / "memory" / "2024-01-01.md"), "day one");
  EXPECT_EQ(read_file(target() / "memory" / "kept.md"), "current");
  EXPECT_FALSE(fs::exists(target() / "memory" / "notes.MD"));
  EXPECT_FALSE(fs::exists(target() / "memory" / "notes.txt"));
  EXPECT_FALSE(fs::exists(target() / "memory" / "nested.md"));
  EXPECT_FALSE(fs::exists(target() / "memory" / "link.md"));
  // The legacy files stay where they were.
  EXPECT_EQ(read_file(legacy() / "MEMORY.md"), "legacy memory");
}

TEST_F(MigrateAgentWorkspacesTest, ExistingMemoryIsKeptAndMissingMemoryFolderCopiesOnlyMemoryMd) {
  write_file(legacy() / "MEMORY.md", "legacy");
  const fs::path custom = state() / "custom";
  write_file(custom / "MEMORY.md", "current");
  migrate_agent_workspaces(config_with_workspace(custom), state());
  EXPECT_EQ(read_file(custom / "MEMORY.md"), "current");
  // The legacy side has no memory folder here, so none may be made in the workspace.
  EXPECT_FALSE(fs::exists(custom / "memory"));

  const fs::path other = state() / "other";
  // The trailing spaces must be trimmed from the configured path, and the folder, which does not
  // exist yet, must be created.
  migrate_agent_workspaces(config_with_workspace(other.string() + "  "), state());
  EXPECT_EQ(read_file(other / "MEMORY.md"), "legacy");
}

TEST_F(MigrateAgentWorkspacesTest, SameFolderOrNoMainEntryCopiesNothing) {
  write_file(legacy() / "MEMORY.md", "legacy");
  // The "." makes the path differ from legacy() as text while naming the same folder, so comparing
  // plain strings would not be enough.
  migrate_agent_workspaces(config_with_workspace(state() / "." / "workspace-main"), state());
  // A default-made directory_iterator is the end, so the distance counts entries: just MEMORY.md.
  EXPECT_EQ(std::distance(fs::directory_iterator(legacy()), fs::directory_iterator()), 1);

  // These two calls must come before the last one, which fills target() and would defeat the check
  // that it is absent.
  migrate_agent_workspaces(j(R"({"agents":{"list":[{"id":"ops"}]}})"), state());
  migrate_agent_workspaces(j("{}"), state());
  EXPECT_FALSE(fs::exists(target()));

  // A main entry without a workspace uses the default one.
  migrate_agent_workspaces(j(R"({"agents":{"list":[{"id":"main"}]}})"), state());
  EXPECT_EQ(read_file(target() / "MEMORY.md"), "legacy");
}

}  // namespace
}  // namespace vel::gateway
