#pragma once

// Stopping a chat run (the page's stop button).
//
//   co_await chat::cancel_chat(client, run_id);

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::chat {

// Stops a run: chat.abort, a bounded wait for the end, and then, unless the run ended "final"
// (its reply is kept), no reply stored for it and, on the local gateway (exactly
// gateway::is_local_gateway_url), the stopped response cut out of the transcript.
boost::asio::awaitable<VoidResult> cancel_chat(CoreClient client, std::string_view run_id);

}  // namespace vel::chat
