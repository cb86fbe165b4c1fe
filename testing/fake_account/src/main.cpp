// vel-fake-account: the fake account service as a process, for trying the sign-in commands by
// hand with vel-invoke. Prints its base URL on the first line of standard output, logs each
// request on standard error, and runs until SIGINT or SIGTERM.
//
//   vel-fake-account [--port N] [--pending-polls N] [--token-lifetime SECONDS] &
//   VEL_AUTH_BASE_URL=http://127.0.0.1:N build/testing/vel-invoke <<< 'start_device_flow'

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <pthread.h>

#include "vel/testing/fake_account.hpp"

namespace {

void usage() {
  std::fprintf(stderr, "usage: vel-fake-account [--port N] [--pending-polls N] [--token-lifetime SECONDS]\n");
  std::exit(2);
}

unsigned long number(const char* text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (!end || *end != '\0') usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  vel::testing::FakeAccountOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(number(argv[++i]));
    } else if (arg == "--pending-polls") {
      options.pending_polls = static_cast<int>(number(argv[++i]));
    } else if (arg == "--token-lifetime") {
      options.token_lifetime = number(argv[++i]);
    } else {
      usage();
    }
  }

  // Block the stop signals in every thread (the server's thread inherits the mask), then wait
  // for one of them here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  vel::testing::FakeAccountService service(options);
  std::cout << service.base_url() << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);

  for (const auto& r : service.requests()) std::fprintf(stderr, "%s %s\n", r.method.c_str(), r.target.c_str());
  return 0;
}
