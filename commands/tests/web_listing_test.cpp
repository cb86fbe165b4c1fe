// The page's typed bridge against the native side, read from the page's own sources:
// - VEL_WEB_COMMANDS_FILE (web/src/bridge/commands.ts) names every command of the listing, in
//   the listing's order, and each command's argument keys as the listing writes them;
// - VEL_WEB_GATEWAY_METHODS_FILE (web/src/bridge/gatewayMethodMap.ts) names exactly the gateway
//   methods the shell lets the page send.
// A command, key or method renamed, added or dropped on one side only fails here. The page keeps
// each list between two marker lines, one entry a line.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vel/commands/registry.hpp"
#include "vel/connection/gateway_request.hpp"

namespace vel::commands {
namespace {

std::string read_file(const char* path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines strictly between the marker lines `// <name>: begin` and `// <name>: end`.
std::vector<std::string> marked_lines(const std::string& text, std::string_view name) {
  const std::string begin = "// " + std::string(name) + ": begin";
  const std::string end = "// " + std::string(name) + ": end";
  std::vector<std::string> out;
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  bool ended = false;
  while (std::getline(lines, line)) {
    if (line == begin) {
      EXPECT_FALSE(inside) << "second begin marker of " << name;
      inside = true;
      continue;
    }
    if (line == end) {
      ended = true;
      break;
    }
    if (inside) out.push_back(line);
  }
  EXPECT_TRUE(inside && ended) << "markers of " << name << " not found";
  return out;
}

// The one quoted text of a line, or none for a line without quotes (an array's or object's own
// opening and closing lines). A line with an unclosed quote or a second quoted text fails.
std::optional<std::string> quoted(const std::string& line) {
  const std::size_t open = line.find('\'');
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = line.find('\'', open + 1);
  EXPECT_NE(close, std::string::npos) << "unclosed quote: " << line;
  if (close == std::string::npos) return std::nullopt;
  EXPECT_EQ(line.find('\'', close + 1), std::string::npos) << "one entry a line: " << line;
  return line.substr(open + 1, close - open - 1);
}

// The quoted names of a marked array, in file order.
std::vector<std::string> quoted_names(const std::string& text, std::string_view marker) {
  std::vector<std::string> names;
  for (const std::string& line : marked_lines(text, marker)) {
    if (auto name = quoted(line)) names.push_back(std::move(*name));
  }
  return names;
}

// A key list with its keys split and joined again by single blanks, so that two lists compare
// by their keys and optional marks only.
std::string spelled(std::string_view keys) {
  std::string out;
  for (const ArgKey& key : arg_keys(ListedCommand{.name = "", .keys = keys})) {
    if (!out.empty()) out += ' ';
    out += key.name;
    if (key.optional) out += '?';
  }
  return out;
}

TEST(WebCommandNames, AreTheListingInItsOrder) {
  const std::vector<std::string> page = quoted_names(read_file(VEL_WEB_COMMANDS_FILE), "command names");

  std::vector<std::string> native;
  for (const ListedCommand& c : command_listing()) native.emplace_back(c.name);
  EXPECT_EQ(page, native);
}

// `name: 'keys',` lines. The order of the entries is the names list's business; each command's
// keys must be the listing's keys, in the listing's order, with the same optional marks.
TEST(WebCommandKeys, AreTheListingsKeys) {
  std::map<std::string, std::string, std::less<>> page;
  for (const std::string& line : marked_lines(read_file(VEL_WEB_COMMANDS_FILE), "command keys")) {
    const auto keys = quoted(line);
    if (!keys) continue;
    const std::size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << "no command name: " << line;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    EXPECT_TRUE(page.emplace(name, spelled(*keys)).second) << "listed twice: " << name;
  }

  for (const ListedCommand& c : command_listing()) {
    const auto found = page.find(c.name);
    if (found == page.end()) {
      ADD_FAILURE() << "no keys on the page for " << c.name;
      continue;
    }
    EXPECT_EQ(found->second, spelled(c.keys)) << "keys of " << c.name;
    page.erase(found);
  }
  for (const auto& [name, keys] : page) ADD_FAILURE() << "keys on the page for a command not listed: " << name;
}

// The shell's allow list has no order that means anything (it is searched), so the two lists
// compare as sets; a name given twice on one side counts as one the other side lacks.
TEST(WebGatewayMethods, AreTheShellsAllowList) {
  std::vector<std::string> page = quoted_names(read_file(VEL_WEB_GATEWAY_METHODS_FILE), "gateway methods");
  std::vector<std::string> native(connection::page_gateway_methods().begin(),
                                  connection::page_gateway_methods().end());
  std::ranges::sort(page);
  std::ranges::sort(native);
  std::vector<std::string> page_only;
  std::vector<std::string> shell_only;
  std::ranges::set_difference(page, native, std::back_inserter(page_only));
  std::ranges::set_difference(native, page, std::back_inserter(shell_only));
  EXPECT_EQ(page_only, std::vector<std::string>{}) << "methods on the page only (or twice)";
  EXPECT_EQ(shell_only, std::vector<std::string>{}) << "methods in the shell's allow list only";
  EXPECT_FALSE(page.empty());
}

}  // namespace
}  // namespace vel::commands
