/*
 * Finds an update and installs it, each failing step ending in a text for the user. check()
 * fetches and parses the manifest and keeps what it offers; install_found() passes a copy of that
 * offer to install(). There the checks that need no download come first (permissions, address,
 * signed comment), then the file is fetched into a Replacement, and its size, signature and
 * program header are checked before commit() renames it. The mutex guards the kept offer alone;
 * install() works only on the options and the Update it is given.
 */
#include "vel/updater/updater.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "program_file.hpp"
#include "replacement.hpp"
#include "vel/client/http_client.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/updater/manifest.hpp"
#include "vel/updater/minisign.hpp"

namespace vel::updater {
namespace {

constexpr std::string_view kLogTarget = "velmora_lib::updater";

// Far more than a manifest needs.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// https, or under tests "http://127.0.0.1:<port>" followed by a path or nothing.
bool address_allowed(std::string_view url, bool allow_loopback_http) {
  // Schemes ignore case, so the first eight characters are lowered before the comparison. The bare
  // scheme with nothing after it is refused.
  if (ascii_lower(url.substr(0, 8)) == "https://") return url.size() > 8;
  constexpr std::string_view loopback = "http://127.0.0.1:";
  if (!allow_loopback_http || !url.starts_with(loopback)) return false;
  url.remove_prefix(loopback.size());
  // Digits must come first, then a slash or the end. After the prefix, "8080" and "8080/m.json"
  // pass; "/m.json" has no port, and "80@host/" stops at the "@", where the real host would be the
  // one after it.
  const auto port_end = std::find_if(url.begin(), url.end(), [](char c) { return c < '0' || c > '9'; });
  return port_end != url.begin() && (port_end == url.end() || *port_end == '/');
}

std::optional<std::string> address_refusal(std::string_view url, bool allow_loopback_http) {
  if (address_allowed(url, allow_loopback_http)) return std::nullopt;
  return fmt::format("The update address is not an https address: {}", url);
}

// The values of "<key><v>" among the trusted comment's words, in their order.
std::vector<std::string_view> signed_values(std::string_view comment, std::string_view key) {
  // For "version:0.7.0 platform:linux-x86_64" and the key "version:" this holds "0.7.0". The
  // values are views into `comment`, which must outlive them.
  std::vector<std::string_view> values;
  while (!comment.empty()) {
    const auto end = comment.find(' ');
    const std::string_view word = comment.substr(0, end);
    if (word.starts_with(key)) values.push_back(word.substr(key.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return values;
}

// The version the trusted comment names first.
std::optional<std::string_view> signed_version(std::string_view comment) {
  const auto versions = signed_values(comment, "version:");
  if (versions.empty()) return std::nullopt;
  return versions.front();
}

// Whether the trusted comment names one platform, this build's: the same key signs the
// builds of every platform, and a manifest could point our entry at another's file.
bool signed_for_this_platform(std::string_view comment) {
  const auto platforms = signed_values(comment, "platform:");
  // Exactly one is required: a comment naming no platform is refused, and so is one naming two,
  // even if the first is ours.
  return platforms.size() == 1 && platforms.front() == kPlatformKey;
}

// The checks that need only the manifest's signature: the key, the trusted comment's own
// signature and the version and platform it names.
UpdateResult<std::pair<PublicKey, Signature>> signature_of(const UpdaterOptions& options, const Update& update) {
  const auto key = parse_public_key(options.pubkey);
  if (!key) return failure("The update key of this build is not valid.");
  const auto file = decode_base64(update.signature);
  auto sig = file ? parse_signature(*file) : std::nullopt;
  if (!sig) return failure("The signature of the update is not valid.");
  // The id only tells which key to use and proves nothing; comparing it first gives a clearer
  // message than a signature that fails to match.
  if (sig->key_id != key->key_id) return failure("The update is signed with another key.");
  // This has to come before the version and platform are read, because until it holds the comment
  // is only text the server sent.
  if (!comment_is_signed(*key, *sig)) return failure("The signature of the update does not match.");
  // Ties the number the manifest announces to the one that was signed, so an older release cannot
  // be offered under a newer number. The texts must be equal: "0.7.0" and "0.7.0+1" differ here
  // although they rank the same. A comment without a version gives an empty optional, which is
  // unequal too.
  if (signed_version(sig->trusted_comment) != update.version)
    return failure(fmt::format("The signature of the update is not for version {}.", update.version));
  if (!signed_for_this_platform(sig->trusted_comment))
    return failure(fmt::format("The signature of the update is not for {}.", kPlatformKey));
  return std::pair{*key, std::move(*sig)};
}

HttpClient http_client(const UpdaterOptions& options) {
  return HttpClient({.user_agent = default_user_agent(), .timeout = options.request_timeout});
}

}  // namespace

UpdateResult<std::string> offer_json(const std::optional<Update>& offer) {
  using Json = nlohmann::json;
  if (!offer) return "null";
  // Both branches are made Json so that the conditional has one type; a missing text becomes a
  // JSON null and its member stays in the object.
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  auto text = json::dump(Json{{"version", offer->version},
                              {"currentVersion", offer->current_version},
                              {"date", text_or_null(offer->date)},
                              {"notes", text_or_null(offer->notes)}});
  if (!text) return failure(std::move(text.error().message));
  return std::move(*text);
}

UpdateResult<std::optional<Update>> Updater::check() {
  const auto log = log::get(kLogTarget);
  auto found = read_manifest();
  if (!found) {
    log->warn("update check failed error={}", found.error());
    return found;
  }
  log->info("update check offered={}", *found ? (*found)->version : "none");
  std::lock_guard lock(offer_mu_);
  // An empty result is stored as well, so an earlier offer disappears once the server no longer
  // has anything newer.
  offer_ = *found;
  return found;
}

UpdateResult<void> Updater::install_found() {
  std::optional<Update> offer;
  {
    std::lock_guard lock(offer_mu_);
    // Copied so that the lock is not held through the download, which would keep a check on
    // another thread waiting until the install ended.
    offer = offer_;
  }
  if (!offer) return failure("There is no update to install: check for updates first.");
  const auto log = log::get(kLogTarget);
  if (auto installed = install(*offer); !installed) {
    log->warn("update install failed version={} error={}", offer->version, installed.error());
    return installed;
  }
  log->info("update installed version={}", offer->version);
  return {};
}

UpdateResult<std::optional<Update>> Updater::read_manifest() const {
  if (auto refused = address_refusal(options_.endpoint, options_.allow_loopback_http)) return failure(*refused);
  const auto reply = http_client(options_).perform({.url = options_.endpoint, .max_response_body = kMaxManifestBytes});
  if (!reply) return failure(fmt::format("Cannot reach the update server: {}", reply.error().message));
  if (reply->status != 200) return failure(fmt::format("The update server answered with status {}.", reply->status));
  auto manifest = parse_manifest(reply->body);
  if (!manifest) return failure(fmt::format("The update information is not valid: {}.", manifest.error()));
  const auto current = parse_version(options_.current_version);
  if (!current) return failure(fmt::format("This build's version \"{}\" is not a version.", options_.current_version));
  // No offer is a success holding an empty optional, not an error. With 0.7.0 running, 0.7.0
  // itself, 0.6.48 and 0.7.0-beta.2 all end here, while 0.7.1 goes on.
  if (!newer_than(manifest->version, *current)) return std::nullopt;
  // Looked at only for a newer version, so an unsuitable download address in a manifest with
  // nothing new does not make the check fail.
  if (auto refused = address_refusal(manifest->url, options_.allow_loopback_http)) return failure(*refused);
  return Update{.version = std::move(manifest->version_text),
                .current_version = options_.current_version,
                .date = std::move(manifest->pub_date),
                .notes = std::move(manifest->notes),
                .url = std::move(manifest->url),
                .signature = std::move(manifest->signature),
                .size = manifest->size};
}

UpdateResult<void> Updater::install(const Update& update) const {
  const std::filesystem::path& target = options_.target;
  const std::filesystem::path folder = target.parent_path();
  // The rename needs write access to the folder only and would replace a read-only executable
  // without complaint, so the target's own permission is asked for separately.
  if (!detail::user_may_write(folder) || !detail::user_may_write(target))
    return failure(fmt::format("Cannot replace {}: it is not writable by you.", folder.string()));
  // install() is public and takes whatever Update it is given, so the address is checked here
  // again and not only in check().
  if (auto refused = address_refusal(update.url, options_.allow_loopback_http)) return failure(*refused);
  const auto signature = signature_of(options_, update);
  if (!signature) return failure(signature.error());
  // These are references into `signature`, which therefore has to live until the file has been
  // verified.
  const auto& [key, sig] = *signature;

  // From here on, returning early destroys `file` and with it the partial download; the target is
  // not touched before commit().
  auto file = detail::Replacement::create(target);
  if (!file) return failure(fmt::format("Cannot write the update into {}: {}", folder.string(), file.error()));
  // The announced size is also the download's limit, so a longer answer fails as too large and
  // gets the same message as a shorter one below.
  const auto got = http_client(options_).download(
      {.url = update.url, .fd = file->fd(), .max_bytes = update.size, .low_speed_time = options_.stall_limit});
  if (!got && got.error().too_large) return failure("The downloaded update does not have the announced size.");
  if (!got) return failure(fmt::format("The update could not be downloaded: {}", got.error().message));
  // Comes before the size comparison, so that a short error page is reported by its status and not
  // as a file of the wrong size.
  if (got->status != 200)
    return failure(fmt::format("The update could not be downloaded: the server answered with status {}.", got->status));
  if (got->bytes != update.size) return failure("The downloaded update does not have the announced size.");

  // Reads the content back through the descriptor the download wrote to, so the check covers what
  // reached the file.
  const auto verified = file_is_signed(key, sig, file->fd());
  if (!verified) return failure(fmt::format("Cannot read the downloaded update: {}", verified.error()));
  if (!*verified) return failure("The signature of the update does not match.");
  // The platform in the signed comment is only a statement about the file; this looks at the file
  // itself.
  if (auto runs = detail::check_program(file->fd()); !runs) return failure(runs.error());
  // commit() reports errors only up to and including the rename, so after a failure the old
  // executable is still in place and the install can be tried again.
  if (auto done = file->commit(); !done)
    return failure(fmt::format("Cannot replace {}: {}", target.string(), done.error()));
  return {};
}

}  // namespace vel::updater
