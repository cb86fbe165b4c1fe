// The page's typed bridge names every command of the listing, in the listing's order: a command
// renamed, added or dropped on one side only fails here. The page keeps its names one quoted
// name a line between two marker lines of VEL_WEB_COMMANDS_FILE (web/src/bridge/commands.ts).

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vel/commands/registry.hpp"

namespace vel::commands {
namespace {

constexpr std::string_view kBegin = "// command names: begin";
constexpr std::string_view kEnd = "// command names: end";

// The quoted names between the markers, in file order; a line that is not the array's own
// opening or closing line must hold exactly one quoted name.
std::vector<std::string> page_command_names(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  bool ended = false;
  while (std::getline(lines, line)) {
    if (line == kBegin) {
      EXPECT_FALSE(inside) << "second begin marker";
      inside = true;
      continue;
    }
    if (line == kEnd) {
      ended = true;
      break;
    }
    if (!inside) continue;
    const std::size_t open = line.find('\'');
    if (open == std::string::npos) continue;  // `export const COMMAND_NAMES = [` and `] as const`
    const std::size_t close = line.find('\'', open + 1);
    EXPECT_NE(close, std::string::npos) << "unclosed name: " << line;
    if (close == std::string::npos) continue;
    EXPECT_EQ(line.find('\'', close + 1), std::string::npos) << "one name a line: " << line;
    names.push_back(line.substr(open + 1, close - open - 1));
  }
  EXPECT_TRUE(inside && ended) << "markers not found";
  return names;
}

TEST(WebCommandNames, AreTheListingInItsOrder) {
  std::ifstream in(VEL_WEB_COMMANDS_FILE);
  ASSERT_TRUE(in) << "cannot read " << VEL_WEB_COMMANDS_FILE;
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> page = page_command_names(text.str());

  std::vector<std::string> native;
  for (const ListedCommand& c : command_listing()) native.emplace_back(c.name);
  EXPECT_EQ(page, native);
}

}  // namespace
}  // namespace vel::commands
