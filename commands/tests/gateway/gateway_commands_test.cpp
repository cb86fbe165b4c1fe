// The gateway commands against the scripted fake gateway, raw loopback sockets and real files,
// with the device key and token in the real Secret Service: the settings file and its survival
// across a rebuilt core, the probe's outcomes, the refusals of the page's gateway requests and
// the model switch's sequences that the real gateway cannot be made to produce.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "command_harness.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/chat/model_switch.hpp"
#include "vel/connection/probe.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/ports.hpp"

namespace vel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::CommandHarness;
using vel::testing::FakeGateway;
using vel::testing::Reply;
using vel::testing::RequestRecord;
namespace step = vel::testing::step;
using Clock = std::chrono::steady_clock;

// The "error: " prefix keeps a failure apart from a success whose JSON value happens to be a
// string.
std::string answer(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

using vel::testing::closed_port;

// ---------------------------------------------------------------------------------------------
// Settings: a core built over one data folder, rebuilt as a restart would.

class SettingsRig {
 public:
  fs::path data_dir() const { return env_.data_dir(); }
  fs::path settings_file() const { return data_dir() / "user_settings.json"; }

  // A new core over the folder, as at start-up.
  CoreClient start() {
    // Configuration is read again on each call, from the environment that env_ holds in place, so
    // cores started from one rig work over the same folder.
    auto client = core_client_new(client_config_from_env());
    if (!client) throw std::runtime_error("core_client_new: " + client.error().display());
    return *client;
  }

  // Runs one command to its end against the given core, without the gateway harness. It is static
  // because it needs nothing from the rig but the core passed in.
  static CommandResult run(CoreClient client, std::string_view name, Json args = Json::object()) {
    const Command* command = find_command(name);
    // A mistyped command name throws instead of giving a CommandResult, so it cannot pass for a
    // refusal by the command under test.
    if (!command) throw std::runtime_error("no command " + std::string(name));
    std::optional<CommandResult> out;
    // The lambda captures by reference, which holds because run_coro finishes the coroutine before
    // this function goes on to read `out`.
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      // Named, not a temporary in the co_await: g++ 12 destroys such a temporary twice.
      CommandContext ctx{client, nullptr};
      out = co_await run_command(std::string(command->name), args, std::move(ctx));
    });
    return *out;
  }

 private:
  // Owned by the rig, so the folder outlasts each core started in the body of a test and the next
  // start() finds the same file.
  test::CoreEnv env_{nullptr, "vel-gwcmd-settings"};
};

TEST(GatewaySettingsCommands, FileBytesAndWhatARestartReadsBack) {
  struct Call {
    const char* name;
    Json args;
  };
  struct Case {
    const char* name;
    // nullopt means there is no file at all, which is different from a file with bad or empty
    // content.
    std::optional<std::string> existing;  // user_settings.json before the core starts
    std::vector<Call> calls;
    std::string bytes;
    std::string url_after_restart;
    bool memory_after_restart;
  };
  const std::vector<Case> cases = {
      {"memory on, nothing before", std::nullopt, {{"set_agent_memory", {{"enabled", true}}}},
       "{\n  \"gateway_url\": null,\n  \"agent_memory\": true\n}", "ws://localhost:18789", true},
      {"a URL, nothing before", std::nullopt, {{"set_gateway_url", {{"url", "wss://gw.example:9443/x"}}}},
       "{\n  \"gateway_url\": \"wss://gw.example:9443/x\",\n  \"agent_memory\": null\n}", "wss://gw.example:9443/x",
       false},
      {"the empty URL is kept, not the default", std::nullopt,
       {{"set_gateway_url", {{"url", ""}}}, {"set_agent_memory", {{"enabled", false}}}},
       "{\n  \"gateway_url\": \"\",\n  \"agent_memory\": false\n}", "", false},
      {"the other field is kept, unknown keys are not",
       R"({"agent_memory": true, "theme": "dark", "gateway_url": "ws://old:1"})",
       {{"set_gateway_url", {{"url", " ws://new:2 "}}}},
       "{\n  \"gateway_url\": \" ws://new:2 \",\n  \"agent_memory\": true\n}", " ws://new:2 ", true},
      {"a bad file is rewritten from nothing", R"({"gateway_url": 5, "agent_memory": true})",
       {{"set_agent_memory", {{"enabled", false}}}},
       "{\n  \"gateway_url\": null,\n  \"agent_memory\": false\n}", "ws://localhost:18789", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRig rig;
    // The file has to be in place before start(), because the core takes its settings from it at
    // start-up. The folder may not exist yet, so it is created first.
    if (c.existing) {
      fs::create_directories(rig.data_dir());
      vel::testing::write_file(rig.settings_file(), *c.existing);
    }
    {
      // The inner block lets go of the first core before the second one starts, so the second
      // cannot lean on it.
      CoreClient core = rig.start();
      for (const Call& call : c.calls) EXPECT_EQ(answer(SettingsRig::run(core, call.name, call.args)), "null");
      // Compared byte for byte: key order, two-space indent and the absence of a final newline are
      // all part of the expectation.
      EXPECT_EQ(vel::testing::read_file(rig.settings_file()), c.bytes);
      // No temporary file may stay behind next to the settings once a write has succeeded.
      EXPECT_FALSE(fs::exists(rig.data_dir() / "user_settings.json.tmp"));
    }
    CoreClient again = rig.start();  // a new core starts from the file alone
    // The expected value is dumped as JSON as well, so the empty URL is compared as two quote
    // marks and not as an empty text.
    EXPECT_EQ(answer(SettingsRig::run(again, "gateway_url")), Json(c.url_after_restart).dump());
    EXPECT_EQ(answer(SettingsRig::run(again, "agent_memory")), Json(c.memory_after_restart).dump());
  }
}

TEST(GatewaySettingsCommands, SettingAUrlForgetsTheDeviceTokenEvenForTheSameUrl) {
  SettingsRig rig;
  CoreClient core = rig.start();
  // Parsing removes the JSON quotes; the command needs the bare URL, equal to the one in force.
  const std::string current = Json::parse(answer(SettingsRig::run(core, "gateway_url")));
  // Saved after the core has started, so the only step left that can remove it is the
  // set_gateway_url call below.
  ASSERT_TRUE(auth::save_gateway_device_token("issued-by-the-old-gateway"));
  EXPECT_EQ(answer(SettingsRig::run(core, "set_gateway_url", {{"url", current}})), "null");
  auto token = auth::load_gateway_device_token();
  // The result has two layers: the outer one says whether the store could be read, the inner one
  // whether a token is there. The first must succeed for the second to mean that the token was
  // forgotten.
  ASSERT_TRUE(token) << token.error();
  EXPECT_FALSE(token->has_value());
}

TEST(GatewaySettingsCommands, AFolderThatCannotBeMadeFailsButTheChoiceHolds) {
  SettingsRig rig;
  // Started while the folder is still usable; the failure under test belongs to saving, not to
  // start-up.
  CoreClient core = rig.start();
  // The data folder is replaced by a plain file: nothing can be created under it.
  fs::rename(rig.data_dir(), rig.data_dir().string() + ".moved");
  vel::testing::write_file(rig.data_dir(), "not a folder");
  // Only the part up to the path is fixed. What follows is the system's own wording for the error,
  // so the checks below use it as a prefix.
  const std::string prefix = "error: internal error: create data_dir " + rig.data_dir().string() + ": ";

  auto memory = answer(SettingsRig::run(core, "set_agent_memory", {{"enabled", true}}));
  EXPECT_TRUE(memory.starts_with(prefix)) << memory;
  // The save failed, yet the running core answers with the new value: the choice is held in memory
  // whether or not it reached the disk.
  EXPECT_EQ(answer(SettingsRig::run(core, "agent_memory")), "true");

  auto url = answer(SettingsRig::run(core, "set_gateway_url", {{"url", "ws://elsewhere:1"}}));
  EXPECT_TRUE(url.starts_with(prefix)) << url;
  EXPECT_EQ(answer(SettingsRig::run(core, "gateway_url")), R"("ws://elsewhere:1")");
}

TEST(GatewaySettingsCommands, ArgumentsAreChecked) {
  SettingsRig rig;
  CoreClient core = rig.start();
  EXPECT_EQ(answer(SettingsRig::run(core, "set_gateway_url", Json::object())),
            "error: invalid args `url` for command `set_gateway_url`: command set_gateway_url missing required key url");
  // The string "yes" is not converted to a boolean. Only the prefix is compared, as the rest
  // describes the type mismatch in detail.
  auto wrong_type = answer(SettingsRig::run(core, "set_agent_memory", {{"enabled", "yes"}}));
  EXPECT_TRUE(wrong_type.starts_with("error: invalid args `enabled` for command `set_agent_memory`: ")) << wrong_type;
  // Arguments are checked before anything is saved, so neither refused call may have created the
  // file.
  EXPECT_FALSE(fs::exists(rig.settings_file()));
}

// ---------------------------------------------------------------------------------------------
// The probe.

using connection::GatewayProbe;

TEST(GatewayProbeCommand, NothingListeningIsUnreachableAtOnce) {
  // A port with no listener makes the system refuse the connection straight away, unlike a peer
  // that accepts and stays silent.
  const std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  CommandHarness h(url);
  const auto start = Clock::now();
  auto r = h.run("probe_gateway_url");
  const auto took = Clock::now() - start;
  // An unreachable gateway is a normal answer of the probe: the command itself succeeds and the
  // failure is described in its `state` and `error` fields.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["state"], "unreachable");
  EXPECT_EQ((*r)["url"], url);
  EXPECT_TRUE((*r)["error"].get<std::string>().starts_with("backend unreachable: ")) << *r;
  // 5 s is the default limit of the probe, so staying below it shows that the refusal ended the
  // probe and not the timeout.
  EXPECT_LT(took, 5s) << "a refused connection must not wait for the probe's limit";
}

// A TCP server that accepts one connection and says nothing; tells when the peer closed it.
class SilentPeer {
 public:
  // Port 0 lets the system pick a free one, which url() reads back. The acceptor is already
  // listening when the constructor returns, so a client may connect before the thread gets to
  // accept().
  SilentPeer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      boost::asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // When the accept fails there was no client, so both flags stay false.
      if (ec) return;
      accepted_ = true;
      std::array<char, 4096> buf{};
      // Read (and drop) the upgrade request until the client closes its end.
      while (!ec) s.read_some(boost::asio::buffer(buf), ec);
      // The read loop ends on an error, and end of file is one, so this line is reached once the
      // client has let go of its end.
      closed_ = true;
    });
  }
  ~SilentPeer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    // The thread uses the acceptor, the io_context and the flags, so it must finish before they
    // are destroyed. Destroying a std::thread that is still joinable would also end the process.
    thread_.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  // Polls every 5 ms until the socket is seen closed or the limit has passed.
  bool wait_closed(std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (!closed_ && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Reads the flag once more, so a close that lands just at the deadline still counts.
    return closed_;
  }
  bool accepted() const { return accepted_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Both flags are written by the peer's thread and read by the test's, hence atomic.
  std::atomic<bool> accepted_{false};
  std::atomic<bool> closed_{false};
  // Started in the constructor's body, when all the members it touches have been initialised.
  std::thread thread_;
};

TEST(GatewayProbeCommand, ASilentPeerIsUnreachableAtTheLimitAndItsSocketClosed) {
  SilentPeer peer;
  CommandHarness h(peer.url());
  // Calls the probe function itself, because the command takes no limit; 300 ms keeps the test
  // short.
  auto probe = h.await([](CoreClient c) { return connection::probe_gateway_url(c, {.limit = 300ms}); });
  // The whole struct is compared, so a field filled in by mistake, such as one that belongs to a
  // connected answer, fails too. The limit appears in the message in its own unit.
  EXPECT_EQ(probe, (GatewayProbe{.state = GatewayProbe::State::Unreachable, .url = peer.url(),
                                 .error = "probe timed out after 300ms"}));
  EXPECT_TRUE(peer.accepted());
  // The probe has already answered by now. The wait only allows the peer's thread time to notice
  // the close.
  EXPECT_TRUE(peer.wait_closed(2s)) << "the abandoned attempt must close its socket";
}

TEST(GatewayProbeCommand, ASilentPeerAtTheDefaultLimit) {
  SilentPeer peer;
  CommandHarness h(peer.url());
  const auto start = Clock::now();
  // Without options the default applies, and the message then reads "5s" where the short limit
  // above gave "300ms".
  auto r = h.run("probe_gateway_url");
  const auto took = Clock::now() - start;
  ASSERT_TRUE(r) << r.error();
  // Compared as text from an ordered object, so the order of the keys (state, url, error) is
  // checked as well as their values.
  EXPECT_EQ(r->dump(), nlohmann::ordered_json({{"state", "unreachable"}, {"url", peer.url()}, {"error", "probe timed out after 5s"}}).dump());
  // Not before its own limit, and well before the handshake's 15 s one.
  EXPECT_GE(took, 4900ms);
  // Lies between the two limits, 5 s and 15 s, with room for a slow machine, so a probe that
  // waited for the handshake's timeout would fail here.
  EXPECT_LT(took, 12s);
  EXPECT_TRUE(peer.wait_closed(2s));
}

TEST(GatewayProbeCommand, AnswersThatAreNotAHandshakeNeedPairing) {
  struct Case {
    const char* name;
    // What the gateway sends as soon as the connection opens, before the client may send its
    // connect.
    std::vector<vel::testing::Step> opening;
    bool refuse;
    std::string error_prefix;
  };
  // Each row breaks the handshake one step later: a wrong first frame, then the right event
  // without its nonce, then a complete challenge whose connect is refused. Only the last gets as
  // far as a connect request.
  const std::vector<Case> cases = {
      {"first frame not the challenge", {step::Event{"health", Json::object()}}, false,
       "expected connect.challenge, got "},
      {"challenge without nonce", {step::Event{"connect.challenge", Json{{"ts", 1}}}}, false,
       "challenge missing nonce"},
      {"connect refused", {step::Challenge{}}, true, "connect rejected: {\"code\":\"NOT_PAIRED\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw({.opening = c.opening});
    // The first two rows fail before a connect is sent, so only the third needs a handler for it.
    if (c.refuse)
      gw.on_connect([](const vel::testing::ConnectRecord&) {
        return vel::testing::refusal(vel::testing::gateway_error("NOT_PAIRED", "pairing required"));
      });
    CommandHarness h(gw.url());
    auto r = h.run("probe_gateway_url");
    ASSERT_TRUE(r) << r.error();
    // A peer that answered something counts as reachable even when the handshake failed;
    // "unreachable" is kept for refused connections and silence.
    EXPECT_EQ((*r)["state"], "reachable_needs_pairing") << *r;
    EXPECT_EQ((*r)["url"], gw.url());
    EXPECT_TRUE((*r)["error"].get<std::string>().starts_with(c.error_prefix)) << *r;
    // A failed handshake must leave no device token behind. The read itself has to succeed first,
    // or an empty result would prove nothing.
    auto token = auth::load_gateway_device_token();
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->has_value());
  }
}

TEST(GatewayProbeCommand, ConnectsOnItsOwnAndKeepsTheIssuedToken) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  // A shared token in openclaw.json is the local gateway's: this one is another host.
  vel::testing::TempDir state;
  // Puts a shared token where a client would find it, so that "none" as the auth form below shows
  // it was passed over and not merely absent.
  vel::testing::write_file(state / "openclaw.json", R"({"gateway":{"auth":{"mode":"token","token":"local-secret"}}})");
  vel::testing::ScopedEnv state_env("OPENCLAW_STATE_DIR", state.path().c_str());

  auto r = h.run("probe_gateway_url");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["state"], "connected") << *r;
  EXPECT_EQ((*r)["paired"], true);
  EXPECT_EQ((*r)["protocol"], 4);
  // Stops the test before the records are indexed, and shows that one probe makes exactly one
  // connect.
  ASSERT_EQ(gw.connects().size(), 1u);
  // No stored device token exists yet and the shared one does not apply, so the first connect
  // carries no credentials.
  EXPECT_EQ(gw.connects()[0].auth_form, "none");
  // The probe asks for read and write only; the admin scope is not part of an ordinary connect.
  EXPECT_EQ(gw.connects()[0].scopes, (std::vector<std::string>{"operator.read", "operator.write"}));
  ASSERT_TRUE(gw.connections()[0].device_token);
  // A failed load is turned into "no token" here. It cannot match by accident, since the line
  // above has made sure that the gateway issued one.
  EXPECT_EQ(auth::load_gateway_device_token().value_or(std::nullopt), gw.connections()[0].device_token);
  // Connections are numbered from 0 in the order they were opened; this is the first probe's.
  EXPECT_TRUE(gw.wait_closed(0)) << "the probe's connection is its own and ends with it";
  EXPECT_EQ(answer(h.run("gateway_status")), R"({"kind":"disconnected"})") << "a probe makes no live connection";

  // With a live connection: the probe opens a second one and leaves the first alone; the
  // stored token is offered now.
  EXPECT_EQ(answer(h.run("connect_gateway")), R"({"kind":"connected"})");
  auto again = h.run("probe_gateway_url");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["state"], "connected");
  // Three connects by now: the first probe is 0, the live connection 1, the second probe 2.
  ASSERT_EQ(gw.connects().size(), 3u);
  EXPECT_EQ(gw.connects()[2].auth_form, "deviceToken");
  // Only the second probe's connection ends; number 1 must still be open, as the next check shows.
  EXPECT_TRUE(gw.wait_closed(2));
  EXPECT_TRUE(gw.connections()[1].open);
  EXPECT_EQ(answer(h.run("gateway_status")), R"({"kind":"connected"})");
  // Still 3: asking for the status reads the present state and opens nothing.
  EXPECT_EQ(gw.connects().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// gateway_request.

TEST(GatewayRequestCommand, NamesOffTheListNeverReachTheGateway) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  // Names are matched exactly. "status" is allowed, as the next test shows, yet "Status", "
  // status" and "status " are refused, so neither case nor spaces are evened out. The dotted names
  // are refused like the unknown one.
  for (std::string_view name : {"Status", " status", "status ", "update.run", "chat.send", "chat.abort",
                                "sessions.patch", "unknown"}) {
    SCOPED_TRACE(name);
    // The name is quoted back unchanged, including a leading or trailing space.
    EXPECT_EQ(answer(h.run("gateway_request", {{"method", name}, {"params", Json::object()}})),
              "error: internal error: gateway method not allowed from UI: " + std::string(name));
  }
  // An allowed name, so this refusal comes from the arguments: the `params` key must be present,
  // although null is accepted as its value.
  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "status"}})),
            "error: invalid args `params` for command `gateway_request`: command gateway_request missing required "
            "key params");
  // Not even a connection was opened, so the refusals were decided without the gateway.
  EXPECT_EQ(gw.connections().size(), 0u);
}

TEST(GatewayRequestCommand, ParamsAndRepliesPassThrough) {
  FakeGateway gw;
  // Echoes what arrived, so the answer shows whether null, {} and a filled object stay distinct on
  // the way there and back.
  gw.on("status", [](const RequestRecord& r) { return Reply::ok({{"echo", r.params}}); });
  gw.on("cron.list", Reply::fail(vel::testing::gateway_error("INVALID_REQUEST", "bad params")));
  gw.on("logs.tail", Reply::ok_without_payload());
  CommandHarness h(gw.url());

  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "status"}, {"params", nullptr}})), R"({"echo":null})");
  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "status"}, {"params", Json::object()}})), R"({"echo":{}})");
  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "status"}, {"params", {{"a", {1, 2}}}}})),
            R"({"echo":{"a":[1,2]}})");
  auto sent = gw.requests("status");
  ASSERT_EQ(sent.size(), 3u);
  // The parsed record could look the same for a null and for a missing key; the raw frame proves
  // that the key was sent.
  EXPECT_NE(sent[0].raw.find(R"("params":null)"), std::string::npos) << sent[0].raw;
  EXPECT_NE(sent[1].raw.find(R"("params":{})"), std::string::npos) << sent[1].raw;

  // A refusal by the gateway becomes a backend error with code 0 and the gateway's error object as
  // its text.
  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "cron.list"}, {"params", Json::object()}})),
            R"(error: backend error (0): {"code":"INVALID_REQUEST","message":"bad params"})");
  // A successful reply without a payload is answered as null and is not treated as an error.
  EXPECT_EQ(answer(h.run("gateway_request", {{"method", "logs.tail"}, {"params", Json::object()}})), "null");
  // Five requests were sent above: three for status, one for cron.list and one for logs.tail. The
  // refusal in between did not cost the connection either.
  EXPECT_EQ(gw.handshakes(), 1u) << "one ordinary connection serves every read";
}

// ---------------------------------------------------------------------------------------------
// switch_session_model against scripted runs.

Json chat_event(const std::string& run, const std::string& state, Json extra = Json::object()) {
  Json e = {{"runId", run}, {"sessionKey", "agent:main:s1"}, {"seq", 1}, {"state", state}};
  // Adds the keys of `extra` and overwrites those already set, so a caller can also replace a
  // default field.
  e.update(extra);
  return e;
}

Json describe_reply(Json session) { return Json{{"key", "agent:main:s1"}, {"session", std::move(session)}}; }

// Provider and model are separate fields here, while the switch is asked for as "velmora/glm-5.1";
// the two together must match that reference.
const Json kSwitched = describe_reply({{"model", "glm-5.1"}, {"modelProvider", "velmora"}});
// Same provider, other model: a check of the provider alone would wrongly take this for a
// completed switch.
const Json kUnchanged = describe_reply({{"model", "other"}, {"modelProvider", "velmora"}});

// One way a switch can end: what the gateway sends after accepting the message, how it answers the
// two follow-up calls, and how often each of those may be made.
struct SwitchCase {
  const char* name;
  // The steps after the chat.send reply, given the run id.
  std::function<std::vector<vel::testing::Step>(const std::string&)> after_send;
  Reply describe = Reply::ok(kSwitched);
  Reply abort = Reply::ok({{"ok", true}, {"aborted", true}});
  std::string result;
  // The two counts fix the path taken. An abort is expected only after silence, and a describe
  // only where the outcome has to be read from the session.
  std::size_t aborts = 0;
  std::size_t describes = 0;
};

// The switch with the given wait, answered as the command answers.
boost::asio::awaitable<CommandResult> switch_within(CoreClient client, std::chrono::milliseconds wait) {
  // Takes its wait from the caller, so the silent cases need not sit out the time the command
  // itself would allow.
  auto done = co_await chat::switch_session_model(std::move(client), "agent:main:s1", "velmora/glm-5.1",
                                                        {.wait = wait, .slice = 100ms});
  // Wraps the core's error in the command's own type, so the texts below can be compared as a
  // caller of the command would see them.
  if (!done) co_return std::unexpected(CommandError(done.error()));
  co_return nlohmann::ordered_json(nullptr);
}

TEST(SwitchSessionModelCommand, HowEachRunEndIsAnswered) {
  const Json reply_text = {{"role", "assistant"},
                           {"content", Json::array({{{"type", "text"}, {"text", "Model \"velmora/x\" not allowed."}}})}};
  // A final event is confirmed by one describe. An error or aborted event decides by itself, with
  // no further call. Silence leads to an abort and then a describe, whose answer decides; if the
  // abort fails, the describe is skipped. A lost connection allows neither.
  const std::vector<SwitchCase> cases = {
      {"final and the session shows it",
       [](const std::string& run) {
         // Three events must be passed over before the one that counts: a status of this run, the
         // final of another run and a delta. Taking the other run's final as the end would finish
         // too early.
         return std::vector<vel::testing::Step>{
             step::Event{"chat", chat_event(run, "status", {{"phase", "directive"}})},
             step::Event{"chat", chat_event("another-run", "final")},
             step::Event{"chat", chat_event(run, "delta", {{"deltaText", "Model set"}})},
             step::Event{"chat", chat_event(run, "final")}};
       },
       Reply::ok(kSwitched), Reply::ok(Json::object()), "null", 0, 1},
      {"final but the session kept its model",
       [&](const std::string& run) {
         // The run ends normally but the session still shows the model "other", so the assistant's
         // text is used as the reason for the failure.
         return std::vector<vel::testing::Step>{step::Event{"chat", chat_event(run, "final", {{"message", reply_text}})}};
       },
       Reply::ok(kUnchanged), Reply::ok(Json::object()), "error: backend error (500): Model \"velmora/x\" not allowed.", 0, 1},
      {"error with the gateway's errorMessage",
       [](const std::string& run) {
         // Here `message` has no `error` of its own, so the text comes from errorMessage. The
         // session is not asked, even though it would show the new model.
         return std::vector<vel::testing::Step>{
             step::Event{"chat", chat_event(run, "error", {{"errorMessage", "no such model"},
                                                           {"message", {{"role", "assistant"}}}})}};
       },
       Reply::ok(kSwitched), Reply::ok(Json::object()), "error: backend error (500): no such model", 0, 0},
      {"error with message.error first",
       [](const std::string& run) {
         // Both texts are present and the one inside `message` wins: "inner" is reported and "top"
         // is not.
         return std::vector<vel::testing::Step>{step::Event{
             "chat", chat_event(run, "error", {{"errorMessage", "top"}, {"message", {{"error", "inner"}}}})}};
       },
       Reply::ok(kSwitched), Reply::ok(Json::object()), "error: backend error (500): inner", 0, 0},
      {"aborted", [](const std::string& run) {
         // An abort by the gateway is reported as a cancellation, and no abort of our own is sent
         // for a run that has already ended.
         return std::vector<vel::testing::Step>{step::Event{"chat", chat_event(run, "aborted")}};
       },
       Reply::ok(kSwitched), Reply::ok(Json::object()), "error: cancelled", 0, 0},
      {"silence, then the session shows it", [](const std::string&) { return std::vector<vel::testing::Step>{}; },
       Reply::ok(kSwitched), Reply::ok({{"ok", true}}), "null", 1, 1},
      {"silence, and the session kept its model",
       [](const std::string&) { return std::vector<vel::testing::Step>{}; }, Reply::ok(kUnchanged),
       Reply::ok({{"ok", true}}), "error: backend unreachable: timed out waiting for the model switch command", 1, 1},
      {"silence, and the abort fails", [](const std::string&) { return std::vector<vel::testing::Step>{}; },
       Reply::ok(kSwitched), Reply::fail(vel::testing::gateway_error("INVALID_REQUEST", "no run")),
       R"(error: backend error (0): {"code":"INVALID_REQUEST","message":"no run"})", 1, 0},
      {"silence, and the describe fails", [](const std::string&) { return std::vector<vel::testing::Step>{}; },
       Reply::fail(vel::testing::gateway_error("INVALID_REQUEST", "no session")), Reply::ok({{"ok", true}}),
       R"(error: backend error (0): {"code":"INVALID_REQUEST","message":"no session"})", 1, 1},
      {"the connection ends first",
       [](const std::string&) { return std::vector<vel::testing::Step>{step::Drop{}}; }, Reply::ok(kSwitched),
       Reply::ok({{"ok", true}}), "error: backend unreachable: model switch command ended without a terminal event",
       0, 0},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    // Copies after_send into the handler, which then does not depend on the table.
    gw.on("chat.send", [after = c.after_send](const RequestRecord& r) {
      // The run id is the key chosen by the client. The scripted events must carry it, or the
      // switch would pass them over as belonging to another run.
      const std::string run = r.params["idempotencyKey"];
      Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
      // Queued behind the reply, so the client learns of the accepted run before its events
      // arrive.
      reply.after = after(run);
      return reply;
    });
    gw.on("sessions.describe", c.describe);
    gw.on("chat.abort", c.abort);
    CommandHarness h(gw.url());
    // A run that ends gets all the time a loaded machine may need (the switch returns at its
    // end); only the silent ones wait out a short limit.
    const auto wait = c.after_send("run").empty() ? std::chrono::milliseconds(400) : std::chrono::milliseconds(15000);
    // The silent rows run with 400 ms and reach the abort quickly. The dropped connection has a
    // step in its list, so it gets 15000 ms, but returns when the connection ends.
    auto r = h.await([wait](CoreClient client) { return switch_within(std::move(client), wait); });
    EXPECT_EQ(answer(r), c.result);
    EXPECT_EQ(gw.requests("chat.abort").size(), c.aborts);
    EXPECT_EQ(gw.requests("sessions.describe").size(), c.describes);

    auto sends = gw.requests("chat.send");
    // One message in all cases: the switch is not sent again after silence, an error or a lost
    // connection.
    ASSERT_EQ(sends.size(), 1u);
    const Json& p = sends[0].params;
    EXPECT_EQ(p["sessionKey"], "agent:main:s1");
    // The switch travels as an ordinary chat message holding the /model command, not as a gateway
    // method of its own.
    EXPECT_EQ(p["message"], "/model velmora/glm-5.1");
    EXPECT_TRUE(p["idempotencyKey"].is_string());
    // Optional fields are left out altogether; sending them as null would fail this check too.
    EXPECT_FALSE(p.contains("attachments") || p.contains("thinking") || p.contains("timeoutMs")) << p;
    // The abort must name the run this call started, by the same key, so it cannot stop another
    // run in the session.
    for (const auto& a : gw.requests("chat.abort"))
      EXPECT_EQ(a.params, (Json{{"sessionKey", "agent:main:s1"}, {"runId", p["idempotencyKey"]}}));
    for (const auto& d : gw.requests("sessions.describe")) EXPECT_EQ(d.params, (Json{{"key", "agent:main:s1"}}));
  }
}

TEST(SwitchSessionModelCommand, BadArgumentsSendNothing) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  // Two spaces count as no key at all, so a blank session key is refused like an empty one.
  EXPECT_EQ(answer(h.run("switch_session_model", {{"sessionKey", "  "}, {"modelRef", "velmora/glm-5.1"}})),
            "error: internal error: invalid session key for model switch");
  // "glm-5.1" has no provider before a slash, and the command does not fill one in.
  EXPECT_EQ(answer(h.run("switch_session_model", {{"sessionKey", "agent:main:s1"}, {"modelRef", "glm-5.1"}})),
            "error: internal error: invalid provider/model reference for model switch");
  EXPECT_EQ(answer(h.run("switch_session_model", {{"sessionKey", "agent:main:s1"}})),
            "error: invalid args `modelRef` for command `switch_session_model`: command switch_session_model missing "
            "required key modelRef");
  // All three refusals come before a connection is opened, so a bad call leaves no trace at the
  // gateway.
  EXPECT_EQ(gw.connections().size(), 0u);
}

}  // namespace
}  // namespace vel::commands
