#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The lenient agent-id check: the text trimmed when it is 1 to 128 bytes of ASCII letters,
// digits, "_" and "-"; otherwise none (also for no text). Never an error. Besides agent ids
// it accepts session ids that are safe to use in a file name ("." is refused, so "." and
// ".." and any extension are too).
std::optional<std::string> normalize_agent_id(std::optional<std::string_view> value);

}  // namespace vel
