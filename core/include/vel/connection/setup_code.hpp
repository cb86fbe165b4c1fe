#pragma once

// What the user pastes to pair with a gateway. The gateway hands out setup codes: base64url
// JSON such as {"url":"ws://…","bootstrapToken":"…"}; older instructions give the bare
// bootstrap token instead. Both are accepted where a bootstrap token is asked for.

#include <optional>
#include <string>
#include <string_view>

namespace vel::connection {

// The `bootstrapToken` of a setup code: the text, with white space around it ignored and
// with or without "=" padding, decodes as base64url to a JSON object whose `bootstrapToken`
// is a string. None when the text is anything else. The code's `url` is not used: pairing
// goes to the gateway the user has set.
std::optional<std::string> setup_code_bootstrap_token(std::string_view pasted);

// The token to offer for a pasted text: a setup code's bootstrap token, otherwise the text
// exactly as given (not trimmed; an empty text stays empty).
std::string bootstrap_token_from_paste(std::string_view pasted);

}  // namespace vel::connection
