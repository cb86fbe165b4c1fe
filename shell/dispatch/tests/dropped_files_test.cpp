#include "vel/dispatch/dropped_files.hpp"

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

using namespace std::literals;
using Paths = std::vector<std::string>;

// Escapes are judged by what they decode to: `a%23b` gives `a#b`, while a bare `#` drops the line,
// as do `%2F`, `%00` and bytes that are not UTF-8.
TEST(DroppedFiles, LocalPathsOfTheFileUrisInOrder) {
  const struct {
    std::string_view name;
    // A list holding a NUL needs the `sv` suffix, since a view built from a plain literal would
    // end at that NUL.
    std::string_view list;
    Paths paths;
  } cases[] = {
      {"one file", "file:///home/ann/notes.txt\r\n", {"/home/ann/notes.txt"}},
      {"no line end after the last", "file:///a\r\nfile:///b", {"/a", "/b"}},
      {"bare line feeds", "file:///a\nfile:///b\n", {"/a", "/b"}},
      {"order kept, repeats kept", "file:///z\r\nfile:///a\r\nfile:///z\r\n", {"/z", "/a", "/z"}},
      {"percent-decoded", "file:///home/ann/a%20b%20c.txt\r\n", {"/home/ann/a b c.txt"}},
      {"UTF-8 escapes", "file:///tmp/r%C3%A9sum%C3%A9%20%E6%96%87.pdf\r\n", {"/tmp/résumé 文.pdf"}},
      {"escaped #", "file:///tmp/a%23b\r\n", {"/tmp/a#b"}},
      {"localhost", "file://localhost/etc/hosts\r\nfile://LocalHost/x\r\n", {"/etc/hosts", "/x"}},
      {"the machine's own name", "file://box/srv/a\r\n", {"/srv/a"}},
      {"another machine", "file://elsewhere/srv/a\r\nfile:///b\r\n", {"/b"}},
      {"comments", "# dragged from Files\r\nfile:///a\r\n#file:///hidden\r\n", {"/a"}},
      {"blank lines and blanks around", "\r\n  file:///a  \r\n\r\n", {"/a"}},
      {"scheme in capitals", "FILE:///a\r\n", {"/a"}},
      {"other schemes", "https://example.com/a.png\r\nfile:///a\r\nsmb://nas/share/b\r\ntrash:///c\r\n", {"/a"}},
      {"not a URI", "/home/ann/plain-path.txt\r\nnotes.txt\r\n", {}},
      {"relative file URI", "file:notes.txt\r\n", {}},
      {"bad escape", "file:///tmp/%zz\r\nfile:///ok\r\n", {"/ok"}},
      {"escaped slash", "file:///tmp/a%2Fb\r\n", {}},
      {"escaped NUL", "file:///tmp/a%00b\r\n", {}},
      {"NUL in the line", "file:///a\0b\r\nfile:///c\r\n"sv, {"/c"}},
      {"fragment", "file:///tmp/a#part\r\n", {}},
      {"not UTF-8 once decoded", "file:///tmp/%FF%FE\r\nfile:///tmp/ok\r\n", {"/tmp/ok"}},
      {"empty", "", {}},
      {"only comments", "# nothing\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(dropped_paths(c.list, "box"), c.paths);
  }
}

TEST(DroppedFiles, WithoutALocalNameOnlyLocalhostCountsAsThisMachine) {
  EXPECT_EQ(dropped_paths("file://box/a\r\nfile://localhost/b\r\nfile:///c\r\n"), (Paths{"/b", "/c"}));
}

}  // namespace
}  // namespace vel::dispatch
