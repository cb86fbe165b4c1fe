#pragma once

#include <filesystem>

#include "vel/client/error.hpp"

namespace vel::testing {

// The real gateway that scripts/setup installs outside the clone: Node 24 and openclaw.
struct TestPeer {
  std::filesystem::path cache_dir;
  std::filesystem::path node_bin_dir;  // holds `node`; first on the gateway's PATH
  std::filesystem::path openclaw;      // the CLI (node_modules/.bin/openclaw)
};

// VEL_DEV_CACHE, else ${XDG_CACHE_HOME:-$HOME/.cache}/velmora-dev.
std::filesystem::path dev_cache_dir();

// The installed peer, or an error that says what is missing and to run scripts/setup.
Result<TestPeer> find_test_peer();

}  // namespace vel::testing
