#pragma once

// A stand-in for a gateway that runs but whose command line the program cannot run: the test
// peer's Node serving every HTTP request on a loopback port, from a script named `openclaw`
// given `gateway --port <port>`. The process table takes it for the gateway (its program is
// node, its command line the CLI's gateway command), so the program may stop it; the script
// lies in a scratch folder on nobody's PATH, so nothing can start another one.
//
//   vel::testing::StandInGateway gw;                // a free port
//   ... restart the gateway on gw.port() ...
//   EXPECT_TRUE(gw.running());

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::testing {

class StandInGateway {
 public:
  // Listens on 127.0.0.1:`port` (0: one the system picks). Throws when it cannot be started.
  explicit StandInGateway(std::uint16_t port = 0) : child_(child_of(port), dir_.path()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string out = child_.output();
      const auto at = out.find("listening ");
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::stoi(out.substr(at + 10)));
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline)
        throw std::runtime_error("stand-in gateway did not start: " + out);
      (void)child_.wait_output("\n", std::chrono::milliseconds(100));
    }
  }

  std::uint16_t port() const { return port_; }
  pid_t pid() { return child_.process().pid(); }
  // True while the process runs (it was not stopped).
  bool running() { return process_alive(pid()); }

 private:
  ChildSpec child_of(std::uint16_t port) {
    auto peer = find_test_peer();
    if (!peer) throw std::runtime_error(peer.error().display());
    const auto script = dir_.path() / "openclaw";
    write_file(script,
               "const http = require('http');\n"
               "const server = http.createServer((req, res) => res.end('ok'));\n"
               "server.listen(Number(process.argv[4]), '127.0.0.1', () => {\n"
               "  process.stdout.write('listening ' + server.address().port + '\\n');\n"
               "});\n");
    return ChildSpec{.program = peer->node_bin_dir / "node",
                     .args = {script.string(), "gateway", "--port", std::to_string(port)},
                     .env = {{"PATH", "/usr/bin:/bin"}}};
  }

  TempDir dir_;
  WatchedChild child_;
  std::uint16_t port_ = 0;
};

}  // namespace vel::testing
