// vel-asset-pack <front end output folder> <generated .cpp> [--quality N]
// Compresses every file of the folder into the source of vel::assets::embedded_manifest().
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vel/assets/pack.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vel-asset-pack <folder> <output.cpp> [--quality 0..11]\n");
  // Status 2 marks a wrong command line; failures while packing or writing give 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return usage();
  vel::assets::pack::CompressOptions options;
  if (argc == 5) {
    if (std::string(argv[3]) != "--quality") return usage();
    options.quality = std::atoi(argv[4]);
    if (options.quality < 0 || options.quality > 11) return usage();
  }

  auto table = vel::assets::pack::pack_folder(argv[1], options);
  if (!table) {
    std::fprintf(stderr, "vel-asset-pack: %s\n", table.error().display().c_str());
    return 1;
  }
  const std::string source = vel::assets::pack::render_source(*table);

  const std::string out = argv[2];
  // The source is written beside the target and renamed once complete, so a run that fails while
  // writing leaves an earlier output untouched.
  const std::string tmp = out + ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << source;
    // Output is buffered, so a full disk may show only when it is flushed; testing the stream
    // after that also catches earlier write errors.
    if (!f.flush()) {
      std::fprintf(stderr, "vel-asset-pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "vel-asset-pack: cannot rename %s\n", tmp.c_str());
    return 1;
  }
  return 0;
}
