// The chat attachment commands: files picked in the dialog or dropped onto the window, checked
// before the page offers them, and an image read to show it inline.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "families.hpp"
#include "vel/async/oneshot.hpp"
#include "vel/chat/attachment_files.hpp"
#include "vel/client/log.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kAttachmentsTarget = "vel_core_commands::commands::attachments";
constexpr const char* kChatTarget = "vel_core_commands::commands::chat";

// The files that may be attached, in the order given; each refused one is logged (`what`
// says where it came from) and left out.
ordered_json inspected(const std::vector<std::string>& paths, const char* target, const char* what) {
  ordered_json files = ordered_json::array();
  for (const std::string& path : paths) {
    auto file = chat::inspect_chat_file(path);
    if (file) {
      files.push_back(file->to_json());
    } else {
      log::get(target)->warn("skipping {} file error={}", what, file.error().display());
    }
  }
  return files;
}

// The shell's dialog, awaited: the picked paths, or why there was none.
asio::awaitable<ShellHandle::PickedFiles> run_dialog(ShellHandle& shell) {
  auto [tx, rx] = async::make_oneshot<ShellHandle::PickedFiles>();
  auto sender = std::make_shared<async::OneshotSender<ShellHandle::PickedFiles>>(std::move(tx));
  shell.pick_files([sender](ShellHandle::PickedFiles picked) { sender->send(std::move(picked)); });
  auto answer = co_await rx.recv();
  if (!answer) co_return std::unexpected(std::string("the dialog went away without an answer"));
  co_return std::move(*answer);
}

asio::awaitable<CommandResult> pick_chat_files(CommandContext ctx, Json /*args*/) {
  if (!ctx.shell) co_return failed(CoreError::internal("file dialog: no window in this process"));
  ShellHandle::PickedFiles picked = co_await run_dialog(*ctx.shell);
  if (!picked) co_return failed(CoreError::internal("file dialog: " + picked.error()));
  co_return inspected(*picked, kAttachmentsTarget, "picked");
}

// Files dropped onto the chat.
asio::awaitable<CommandResult> inspect_chat_paths(CommandContext ctx, Json payload) {
  auto paths = ctx.args(payload).texts("paths");
  if (!paths) co_return std::unexpected(paths.error());
  co_return inspected(*paths, kChatTarget, "dropped");
}

asio::awaitable<CommandResult> read_chat_file_base64(CommandContext ctx, Json payload) {
  auto path = ctx.args(payload).text("path");
  if (!path) co_return std::unexpected(path.error());
  auto text = chat::read_chat_file_base64(*path);
  if (!text) co_return failed(std::move(text.error()));
  co_return ordered_json(std::move(*text));
}

constexpr std::array kAttachmentCommands{
    Command{"pick_chat_files", &pick_chat_files},
    // Both look at paths from the page, which may lie on a slow or stalled file system.
    Command{.name = "inspect_chat_paths", .run = &inspect_chat_paths, .may_block = true},
    Command{.name = "read_chat_file_base64", .run = &read_chat_file_base64, .may_block = true},
};

}  // namespace

std::span<const Command> attachment_commands() { return kAttachmentCommands; }

}  // namespace vel::commands
