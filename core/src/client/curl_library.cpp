// libcurl, opened at the first request instead of linked.
//
// Linked, libcurl and what it brings (TLS, SSH, LDAP, IDN, HTTP/2, compression libraries: about
// 2.5 MB) are mapped at start-up by every run of the program, also by one that never makes a
// request. So the program does not link it: the libcurl functions the HTTP client calls are
// defined here under their own names, and each passes the call on to the library's, which the
// first use opens (dlopen) and initialises (curl_global_init) once, from whichever thread comes
// first. The HTTP client keeps calling libcurl as it always did.
//
// When the library cannot be opened (not installed, a symbol missing), every request fails:
// curl_global_init answers CURLE_FAILED_INIT and curl_easy_strerror the reason ("libcurl could
// not be loaded: …"), which is what the HTTP client reports; the other functions do nothing.
//
// VEL_LIBCURL names another library file to open instead of libcurl.so.4 (tests name a missing
// one). The definitions here are compiled with hidden visibility (core/CMakeLists.txt), so that
// they never take the place of the library's own for the library itself.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct CurlLibrary {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;

  bool loaded = false;
  CURLcode init_code = CURLE_FAILED_INIT;
  std::string failure;  // why it could not be loaded
};

template <typename F>
bool bind(void* handle, const char* name, F& out, std::string& failure) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    if (failure.empty()) failure = std::string("libcurl could not be loaded: ") + name + " not found";
    return false;
  }
  out = reinterpret_cast<F>(symbol);
  return true;
}

CurlLibrary open_library() {
  CurlLibrary lib;
  const char* name = std::getenv("VEL_LIBCURL");
  if (!name || !*name) name = kLibrary;
  // Kept open for the life of the program: libcurl's global state is never torn down.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    lib.failure = std::string("libcurl could not be loaded: ") + (why ? why : name);
    return lib;
  }
  bool ok = bind(handle, "curl_global_init", lib.global_init, lib.failure);
  ok = bind(handle, "curl_easy_init", lib.easy_init, lib.failure) && ok;
  ok = bind(handle, "curl_easy_cleanup", lib.easy_cleanup, lib.failure) && ok;
  ok = bind(handle, "curl_easy_setopt", lib.easy_setopt, lib.failure) && ok;
  ok = bind(handle, "curl_easy_perform", lib.easy_perform, lib.failure) && ok;
  ok = bind(handle, "curl_easy_getinfo", lib.easy_getinfo, lib.failure) && ok;
  ok = bind(handle, "curl_easy_strerror", lib.easy_strerror, lib.failure) && ok;
  ok = bind(handle, "curl_slist_append", lib.slist_append, lib.failure) && ok;
  ok = bind(handle, "curl_slist_free_all", lib.slist_free_all, lib.failure) && ok;
  if (!ok) return lib;
  lib.loaded = true;
  lib.init_code = lib.global_init(CURL_GLOBAL_DEFAULT);
  return lib;
}

// Opened and initialised by the first caller; the others wait for it (a function-local static).
const CurlLibrary& library() {
  static const CurlLibrary lib = open_library();
  return lib;
}

// The library's functions once it is loaded and initialised; null otherwise.
const CurlLibrary* ready() {
  const CurlLibrary& lib = library();
  return lib.loaded && lib.init_code == CURLE_OK ? &lib : nullptr;
}

}  // namespace

// The library is initialised once, with CURL_GLOBAL_DEFAULT, when it is opened; this answers
// how that went, whatever the flags.
CURLcode curl_global_init(long /*flags*/) {
  const CurlLibrary& lib = library();
  return lib.loaded ? lib.init_code : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const CurlLibrary& lib = library();
  return lib.loaded ? lib.easy_strerror(code) : lib.failure.c_str();
}

CURL* curl_easy_init() {
  const CurlLibrary* lib = ready();
  return lib ? lib->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (!handle) return;
  if (const CurlLibrary* lib = ready()) lib->easy_cleanup(handle);
}

// Every option takes one value, whose type its number's range tells (as libcurl itself reads
// it): long, a pointer, a function pointer, curl_off_t, or a blob's pointer.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const CurlLibrary* lib = ready();
  if (!lib) return CURLE_FAILED_INIT;
  std::va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = lib->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = lib->easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = lib->easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = lib->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = lib->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  const CurlLibrary* lib = ready();
  return lib ? lib->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer that follows.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const CurlLibrary* lib = ready();
  if (!lib) return CURLE_FAILED_INIT;
  std::va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return lib->easy_getinfo(handle, info, out);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const CurlLibrary* lib = ready();
  return lib ? lib->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (!list) return;
  if (const CurlLibrary* lib = ready()) lib->slist_free_all(list);
}
