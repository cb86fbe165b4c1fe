#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// Local files offered for a chat message: the checks that decide whether a file may be
// attached, its description for the page, and reading one as Base64 to inline it. Dropped,
// picked and inlined files all go through these functions so that they agree.
namespace vel::chat {

// The largest file read_chat_file_base64 inlines: 20 MiB.
inline constexpr std::uint64_t kInlineSizeLimit = 20'971'520;

// One local file that may be attached.
struct PickedChatFile {
  std::string path;       // as handed in
  std::string file_name;  // last component, or "attachment"
  std::string mime_type;  // from the extension
  std::uint64_t size_bytes = 0;
  bool is_image = false;

  // {"path", "fileName", "mimeType", "sizeBytes", "isImage"}, in this order.
  nlohmann::ordered_json to_json() const;
  bool operator==(const PickedChatFile&) const = default;
};

// Internal "refusing network (UNC) path: <path>" (the text as given) for a network path
// (see platform::is_network_path).
VoidResult reject_unc_path(std::string_view path);

// The extension of a file name: after its last dot, ASCII-lower-cased; empty without a dot.
std::string file_extension(std::string_view file_name);
// One of the 31 extensions never attached (programs, scripts, installers, shortcuts).
bool is_blocked_extension(std::string_view lower_extension);
// "image/png", …; "application/octet-stream" for anything not in the table.
std::string_view mime_type_for(std::string_view lower_extension);
// png, jpg, jpeg, gif and webp.
bool is_image_extension(std::string_view lower_extension);

// The description of the file at `path`, or Internal, first failure wins:
// "refusing network (UNC) path: <path>", "stat <path>: <system error>" (links followed),
// "folders cannot be attached: <path>", "blocked file type: <file name>",
// "empty file: <file name>". There is no upper size limit here.
Result<PickedChatFile> inspect_chat_file(std::string_view path);

// The file's bytes as standard Base64 with padding, or Internal:
// "refusing network (UNC) path: <path>", "stat <path>: <system error>",
// "read <path>: Is a directory (os error 21)" for a folder, "not a regular file: <path>" for
// anything else that is not a plain file (a FIFO, a socket, a device; none is opened),
// "image too large to inline (<path>)" when the size in the metadata is over `limit` (the file
// is then not read), "read <path>: <system error>". Type and size are checked again on the
// opened file, so a path swapped after the first look cannot slip through; the open never
// waits. Blocking file work: run it off any thread that must stay responsive.
Result<std::string> read_chat_file_base64(std::string_view path, std::uint64_t limit = kInlineSizeLimit);

}  // namespace vel::chat
