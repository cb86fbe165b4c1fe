// Local chat files: which may be attached, how they are described, and inlining one as
// Base64 up to the size limit. Real files in a scratch folder; large files are sparse.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "system_harness.hpp"
#include "vel/chat/attachment_files.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using test::error_text;
using test::run_sync;
namespace fs = std::filesystem;

// A file of `size` bytes that takes no room on disk.
void make_sparse(const fs::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  // An ASSERT in a helper returns from the helper only. The calling test goes on, and would then
  // fail on the missing or short file.
  ASSERT_GE(fd, 0);
  // Growing an empty file this way leaves a hole that reads back as zero bytes. The limit test
  // relies on those zeros when it checks the Base64 text.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Runs `read` (its outcome as text) with a rescuer beside it: should the read hang in the open
// of the FIFO at `fifo`, which waits for a writer, a writer comes after a long while and goes
// again, so the read ends with the FIFO's empty content instead of hanging the suite. A read
// that waited fails the test by what it returns.
std::string outcome_beside_a_rescuer(const fs::path& fifo, const std::function<std::string()>& read) {
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  std::thread rescuer([&] {
    std::unique_lock lock(mu);
    // The condition is tested before the first wait, so a read that finishes before this thread
    // gets here is noticed at once. The wait returns false only when ten seconds have passed with
    // the read still running.
    if (done_cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    // Released before the open, so that the reading thread can take the lock and set `done` as
    // soon as it is freed.
    lock.unlock();
    // Without blocking, this open returns at once whether or not a reader is there, so the rescuer
    // cannot get stuck on the FIFO itself.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails without a reader
    if (fd >= 0) ::close(fd);
  });
  std::string out = read();
  {
    // Setting the flag under the lock closes a gap: otherwise it could change between the
    // rescuer's test of it and its wait, the notification would be lost, and the test would sit
    // out the ten seconds.
    std::lock_guard lock(mu);
    done = true;
  }
  done_cv.notify_one();
  // The rescuer uses this function's locals by reference, so it must end before they do.
  // Destroying a thread that was not joined would also terminate the program.
  rescuer.join();
  return out;
}

TEST(ReadChatFileBase64, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  vel::testing::TempDir dir;
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  fs::create_symlink(fifo, dir / "to-pipe.png");
  // A listening Unix socket, bound under a short name in the scratch folder.
  const fs::path sock = dir / "s.png";
  const int sfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sfd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly smaller, so the terminating NUL that strcpy writes fits too.
  ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  // The bind is what creates the socket's file, so the path exists for the loop below.
  ASSERT_EQ(::bind(sfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);

  // The link shows that the target's kind decides, while the error names the path as it was given.
  // /dev/zero has no end, so a reader that opened it and read to the end would not finish.
  for (const fs::path& p : {fifo, dir / "to-pipe.png", sock, fs::path("/dev/null"), fs::path("/dev/zero")}) {
    SCOPED_TRACE(p.string());
    const std::string expected = "internal error: not a regular file: " + p.string();
    EXPECT_EQ(outcome_beside_a_rescuer(fifo,
                                       [&] {
                                         auto text = chat::read_chat_file_base64(p.string());
                                         return text ? "read as \"" + *text + "\"" : text.error().display();
                                       }),
              expected);
    // The same read through the command, which must give the same text as the direct call.
    EXPECT_EQ(outcome_beside_a_rescuer(fifo,
                                       [&] {
                                         auto answer = run_sync("read_chat_file_base64", Json{{"path", p.string()}});
                                         return answer ? "read as " + answer->dump() : error_text(answer);
                                       }),
              expected);
  }
  ::close(sfd);
}

TEST(InspectChatFile, DescribesOrRefusesByTheFirstFailingRule) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "REPORT.PDF", "pdf");
  vel::testing::write_file(dir / "PHOTO.JPEG", "jpeg!");
  vel::testing::write_file(dir / "notes", "plain");
  vel::testing::write_file(dir / "scan.tiff", "t");
  vel::testing::write_file(dir / "setup.EXE", "MZ");
  vel::testing::write_file(dir / "empty.txt", "");
  vel::testing::write_file(dir / "empty.exe", "");
  // Only the last extension counts, in any case: this is a zip and not a tar.
  vel::testing::write_file(dir / "archive.tar.ZIP", "zz");
  // A folder with an image's extension, so that a check by name alone would accept it.
  fs::create_directory(dir / "album.png");
  fs::create_symlink(dir / "PHOTO.JPEG", dir / "link.webp");
  const auto p = [&](const char* name) { return (dir / name).string(); };

  struct Case {
    std::string path;
    std::string error;  // empty: accepted
    std::string mime;
    // The defaults let the refused cases stop after the error text; these fields are compared only
    // for accepted files.
    std::uint64_t size = 0;
    bool image = false;
    std::string name;
  };
  // An unknown or absent extension is accepted as application/octet-stream, so scan.tiff is not an
  // image here. The last path has two blanks in front: they do not hide the network prefix, and
  // the message repeats them.
  const Case cases[] = {
      {p("REPORT.PDF"), "", "application/pdf", 3, false, "REPORT.PDF"},
      {p("PHOTO.JPEG"), "", "image/jpeg", 5, true, "PHOTO.JPEG"},
      {p("notes"), "", "application/octet-stream", 5, false, "notes"},
      {p("scan.tiff"), "", "application/octet-stream", 1, false, "scan.tiff"},
      {p("archive.tar.ZIP"), "", "application/zip", 2, false, "archive.tar.ZIP"},
      // a link is followed: the size is the target's, the name and type the link's own
      {p("link.webp"), "", "image/webp", 5, true, "link.webp"},
      {p("setup.EXE"), "internal error: blocked file type: setup.EXE"},
      {p("empty.txt"), "internal error: empty file: empty.txt"},
      {p("empty.exe"), "internal error: blocked file type: empty.exe"},  // blocked before empty
      {p("album.png"), "internal error: folders cannot be attached: " + p("album.png")},
      {p("missing.png"), "internal error: stat " + p("missing.png") + ": No such file or directory (os error 2)"},
      {"  \\\\srv\\a.png", "internal error: refusing network (UNC) path:   \\\\srv\\a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = chat::inspect_chat_file(c.path);
    if (!c.error.empty()) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().display(), c.error);
      // A refused file has no value to compare.
      continue;
    }
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*file, (chat::PickedChatFile{c.path, c.name, c.mime, c.size, c.image}));
  }
}

TEST(InspectChatPaths, KeepsTheGoodOnesInOrderAndWarnsOncePerRefusal) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "b.png", "png");
  vel::testing::write_file(dir / "a.md", "# a");
  vel::testing::write_file(dir / "run.sh", "#!/bin/sh");
  const std::string b = (dir / "b.png").string();
  const std::string a = (dir / "a.md").string();
  // In place before the command runs, so that its warnings are captured.
  vel::testing::LogCapture logs;
  // The refused paths stand between the accepted ones, so the answer shows that the rest are still
  // handled and that b stays ahead of a.
  auto files = run_sync("inspect_chat_paths", Json{{"paths", {b, "//net/share/c.png", (dir / "run.sh").string(), a}}});
  ASSERT_TRUE(files) << files.error();
  // The dumped texts are compared, so the order of the keys counts as well: path, fileName,
  // mimeType, sizeBytes, isImage.
  EXPECT_EQ(files->dump(), nlohmann::ordered_json::array({
                               {{"path", b}, {"fileName", "b.png"}, {"mimeType", "image/png"}, {"sizeBytes", 3}, {"isImage", true}},
                               {{"path", a}, {"fileName", "a.md"}, {"mimeType", "text/markdown"}, {"sizeBytes", 3}, {"isImage", false}},
                           }).dump());
  auto warnings = logs.find("vel_core_commands::commands::chat", spdlog::level::warn, "skipping dropped file");
  // An ASSERT, because the next two checks index into the list.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].message.find("refusing network (UNC) path: //net/share/c.png"), std::string::npos);
  EXPECT_NE(warnings[1].message.find("blocked file type: run.sh"), std::string::npos);

  auto none = run_sync("inspect_chat_paths", Json{{"paths", Json::array()}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nlohmann::ordered_json::array());
  // Finding the prefix at position 0 means the text starts with it. A path of the wrong type fails
  // the whole call; it is not skipped with a warning as a refused file is.
  EXPECT_EQ(error_text(run_sync("inspect_chat_paths", Json{{"paths", {"a", 1}}})).rfind(
                "invalid args `paths` for command `inspect_chat_paths`: ", 0),
            0u);
}

TEST(ReadChatFileBase64, EncodesWithPaddingAndAnswersEachFailure) {
  vel::testing::TempDir dir;
  struct Case {
    std::string content;
    std::string base64;
  };
  // One byte left over gives two characters and "==", two give three and "=", and three fill a
  // group of four. The last case has five bytes, ff fe fd and 00 3f, which become "//79" and
  // "AD8=". Its length is given because the literal holds a NUL. An empty file is read as an empty
  // text here, although inspect_chat_file refuses one.
  const Case cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\xff\xfe\xfd\x00?", 5), "//79AD8="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base64);
    vel::testing::write_file(dir / "f.bin", c.content);
    auto text = run_sync("read_chat_file_base64", Json{{"path", (dir / "f.bin").string()}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.base64);
  }

  const std::string folder = dir.path().string();
  // A folder is not a regular file either, but it is answered with the system's read error and not
  // with the "not a regular file" text.
  EXPECT_EQ(error_text(run_sync("read_chat_file_base64", Json{{"path", folder}})),
            "internal error: read " + folder + ": Is a directory (os error 21)");
  const std::string missing = (dir / "missing.png").string();
  EXPECT_EQ(error_text(run_sync("read_chat_file_base64", Json{{"path", missing}})),
            "internal error: stat " + missing + ": No such file or directory (os error 2)");
  // Forward slashes count as a network path too, and blanks in front do not hide them.
  EXPECT_EQ(error_text(run_sync("read_chat_file_base64", Json{{"path", "  //x"}})),
            "internal error: refusing network (UNC) path:   //x");
}

TEST(ReadChatFileBase64, InlinesExactlyTheLimitAndNotOneByteMore) {
  vel::testing::TempDir dir;
  const fs::path at = dir / "at-limit.png";
  const fs::path over = dir / "over-limit.png";
  make_sparse(at, 20'971'520);
  // One byte past the limit, so a check that is off by one fails either here or on the file above.
  make_sparse(over, 20'971'521);

  auto text = run_sync("read_chat_file_base64", Json{{"path", at.string()}});
  ASSERT_TRUE(text) << text.error();
  // Refers to the string inside `text`, which avoids copying some 28 MB and holds only while
  // `text` lives.
  const std::string& b64 = text->get_ref<const std::string&>();
  EXPECT_EQ(b64.size(), 27'962'028u);  // 4 * ceil(20971520 / 3)
  // The two zero bytes left over at the end become "AAA=", so the first character that is not an A
  // has to be the last one.
  EXPECT_EQ(b64.find_first_not_of('A'), b64.size() - 1);  // zero bytes, then one "=":
  EXPECT_EQ(b64.back(), '=');                              // 20971520 = 3 * 6990506 + 2

  EXPECT_EQ(error_text(run_sync("read_chat_file_base64", Json{{"path", over.string()}})),
            "internal error: image too large to inline (" + over.string() + ")");
}

}  // namespace
}  // namespace vel::commands
