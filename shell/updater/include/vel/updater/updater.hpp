#pragma once

// The program's own updater: it reads the release server's manifest, and installs the update
// it offers by replacing the program's executable with the downloaded file once its minisign
// signature checks out.
//
//   Updater updater{{.endpoint = …, .pubkey = …, .current_version = "0.6.48", .target = exe}};
//   auto found = updater.check();                  // blocking: run it on the blocking pool
//   if (found && *found) auto done = updater.install_found();
//
// The updater keeps the offer its last check found, and install_found() installs that one: the
// page checks, shows the offer (offer_json) and later asks for it to be installed.
//
// Every failure is a short text for the user ("The signature of the update does not match.").
// Nothing is moved into place before the file's size, its signature, the signing key, the
// version and platform its trusted comment names ("version:<v> platform:linux-x86_64", as
// releases are signed) and its ELF header (a program for this build's machine) all check out;
// the comment is checked before anything is downloaded. The replacement is a rename, so the
// running program keeps its old file until it ends.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vel::updater {

template <class T>
using UpdateResult = std::expected<T, std::string>;

struct UpdaterOptions {
  std::string endpoint;                // the manifest's address (https)
  std::string pubkey;                  // the minisign public key (see parse_public_key)
  std::string current_version;         // the running program's version
  std::filesystem::path target;        // the executable an update replaces
  // Tests only: addresses "http://127.0.0.1:<port>/…" are accepted besides https ones.
  bool allow_loopback_http = false;
  // Limit on the manifest's request, and on connecting for the download.
  std::chrono::milliseconds request_timeout{30'000};
  // The download fails when it stalls (less than a byte a second) this long.
  std::chrono::seconds stall_limit{30};
};

// An update the manifest offers.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;   // the manifest's pub_date
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  std::uint64_t size = 0;
};

// The offer as the page is told it, a JSON text: {"currentVersion", "date", "notes", "version"}
// (date and notes null when the manifest has none), or null for no offer. An error only for a
// text of the manifest that is not UTF-8.
UpdateResult<std::string> offer_json(const std::optional<Update>& offer);

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  // The update the manifest offers when its version is newer than ours, else none. A manifest
  // that cannot be read, or that lacks this build's entry, is an error. What a check finds (an
  // update or none) is kept as the offer; a failed check keeps the offer it had.
  UpdateResult<std::optional<Update>> check();

  // Installs the offer kept by the last check (see install); without one, "There is no update to
  // install: check for updates first." The offer stays after a failed install, to be tried again.
  UpdateResult<void> install_found();

  // Downloads `update` beside the target and puts it in the target's place. Refused before
  // anything is downloaded when the target's folder or file is not the user's to write.
  UpdateResult<void> install(const Update& update) const;

  const UpdaterOptions& options() const { return options_; }

 private:
  UpdateResult<std::optional<Update>> read_manifest() const;

  UpdaterOptions options_;
  std::mutex offer_mu_;  // a check and an install may come from different threads
  std::optional<Update> offer_;
};

}  // namespace vel::updater
