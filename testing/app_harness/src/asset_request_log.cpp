// Preloaded (LD_PRELOAD) into the real program by tests that need to know which files of its page
// the program served: the path of each request to its own URI scheme, one a line, appended to
// the file $VEL_TEST_ASSET_LOG names. The page cannot say this itself: the web view keeps no
// resource timing for loads of a custom scheme. Every other process that inherits the variable
// loads this too and never calls it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" {

struct _WebKitURISchemeRequest;

__attribute__((visibility("default"))) const char* webkit_uri_scheme_request_get_path(
    _WebKitURISchemeRequest* request) {
  using GetPath = const char* (*)(_WebKitURISchemeRequest*);
  static const auto real = reinterpret_cast<GetPath>(dlsym(RTLD_NEXT, "webkit_uri_scheme_request_get_path"));
  const char* path = real ? real(request) : nullptr;
  const char* log = std::getenv("VEL_TEST_ASSET_LOG");
  if (path && log && *log) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write per line, so that the lines of requests served at once never interleave.
      const std::string line = std::string(path) + '\n';
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  return path;
}

}  // extern "C"
