#pragma once

// Files dragged onto the window from another program arrive as a text/uri-list: one URI per
// line, lines ended by CRLF (a bare LF is taken too), lines starting with "#" are comments.
// The page never sees the URIs; it hears "window:drag" with the local paths they name.

#include <string>
#include <string_view>
#include <vector>

namespace vel::dispatch {

// The local paths of the list's file: URIs, in the list's order, percent-decoded by GLib
// (g_filename_from_uri). Left out: other schemes, URIs GLib refuses (bad escapes, an escaped
// "/" or NUL, a fragment), a host other than none, "localhost" or `local_host` (the machine's
// own name, when given), and paths that are not UTF-8 (the page's strings cannot carry them).
// Repeats are kept.
std::vector<std::string> dropped_paths(std::string_view uri_list, std::string_view local_host = {});

// The payload of "window:drag": {"type":…,"paths":[…]} as a JSON text. `type` is "enter",
// "over", "leave" or "drop"; `paths` is empty but on a drop.
std::string drag_event_payload(std::string_view type, const std::vector<std::string>& paths = {});

}  // namespace vel::dispatch
