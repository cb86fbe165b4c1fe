#pragma once

// Serves the files of a folder over plain HTTP/1.1 on 127.0.0.1 (a free port), on a thread of
// its own. GET /<path> answers the file as it is on disk at that moment; anything outside the
// folder, missing or not a regular file is 404. Every request's path is recorded.
//
//   StaticServer server(dir.path());
//   write_file(dir / "latest.json", manifest_for(server.url("velmora")));
//   ... the program downloads server.url("latest.json") ...
//   EXPECT_EQ(server.count("/velmora"), 0u);
//
// The constructor throws std::system_error when it cannot listen.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel::testing {

class StaticServer {
 public:
  explicit StaticServer(std::filesystem::path root);
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/<name>"
  std::string url(std::string_view name) const;
  // The paths asked for ("/latest.json"), in order.
  std::vector<std::string> requests() const;
  std::size_t count(std::string_view path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::testing
