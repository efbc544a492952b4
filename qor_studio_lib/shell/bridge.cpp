/*
 * Builds the bridge script injected into pages together with its CSP hash source, builds the
 * script that delivers an event to a page, and routes the page's bridge messages. Each message
 * must parse as a JSON object with a string "kind". "invoke" goes to the dispatcher, whose Outcome
 * supplies the reply. "app_version" and "listen" are first checked with platform_access_allowed.
 * Any other kind gets an error reply. Replies are JSON objects with "ok" plus either "value" or
 * "error". The hash is SHA-256 computed with BCrypt on Windows and GLib elsewhere, base64-encoded
 * and wrapped as 'sha256-…'.
 */
#include "shell/bridge.hpp"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <glib.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "qor/json_input.hpp"
#include "shell/bridge_script.hpp"

namespace qor::shell {
namespace {

// The replace handler turns invalid UTF-8, such as an unknown kind echoed back, into replacement
// characters instead of throwing from dump.
std::string error_reply(std::string_view message) {
  return nlohmann::json{{"ok", false}, {"error", std::string(message)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string value_reply(const nlohmann::json& value) {
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false,
                                                             nlohmann::json::error_handler_t::replace);
}

}  // namespace

#if defined(_WIN32)
std::string sha256_hash_source(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  // Both failures throw. run_program catches exceptions around build_context and reports them as
  // fatal.
  if (BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    throw std::runtime_error("SHA-256 is not available");
  }
  const NTSTATUS status = BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                                     static_cast<ULONG>(text.size()), digest.data(), static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(sha256, 0);
  if (status != 0) throw std::runtime_error("SHA-256 failed");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Hand-rolled base64. The 32 bytes form ten full 3-byte groups and a final group of 2. In that
  // last group n=2, so k=0..2 produce characters and k=3 produces '=', giving 44 characters in
  // all.
  for (std::size_t i = 0; i < digest.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, digest.size() - i);
    std::uint32_t v = std::uint32_t(digest[i]) << 16;
    if (n > 1) v |= std::uint32_t(digest[i + 1]) << 8;
    if (n > 2) v |= digest[i + 2];
    for (std::size_t k = 0; k < 4; ++k) b64.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return "'sha256-" + b64 + "'";
}
#else
std::string sha256_hash_source(std::string_view text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}
#endif

BridgeScript bridge_script(std::optional<std::string_view> service_origin) {
  BridgeScript b;
  if (!service_origin) {
    // Without an origin the text is fixed, so the shipped precomputed hash is used and nothing is
    // hashed at run time. With an origin, the origin is JSON-quoted into the call and the hash is
    // computed from the resulting text.
    b.text = std::string(generated::kBridgeBody) + "(null);\n";
    b.hash_source = std::string(generated::kShippedBridgeHashSource);
    return b;
  }
  b.text = std::string(generated::kBridgeBody) + "(" + nlohmann::json(std::string(*service_origin)).dump() + ");\n";
  b.hash_source = sha256_hash_source(b.text);
  return b;
}

std::string event_delivery_script(std::string_view event, const qor::commands::Json& payload) {
  // Dumping with ensure_ascii escapes non-ASCII characters. The guard on __QOR_DESKTOP_DELIVER__
  // makes the script do nothing on a page without the bridge.
  const auto e = nlohmann::json(std::string(event)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  const auto p = payload.dump(-1, ' ', true, qor::commands::Json::error_handler_t::replace);
  return "window.__QOR_DESKTOP_DELIVER__ && window.__QOR_DESKTOP_DELIVER__(" + e + ", " + p + ");";
}

MessageRouter::MessageRouter(const qor::config::AppConfig& config, qor::commands::Dispatcher& dispatcher)
    : config_(config), dispatcher_(dispatcher) {}

void MessageRouter::on_message(const qor::commands::Caller& caller, const std::string& text,
                               std::function<void(std::string)> reply) {
  // A message nested deeper than any real one is refused like any other
  // malformed message, before anything copies or walks it.
  const auto message = qor::json_input::parse(text);
  // Every branch returns right after calling reply, which keeps the reply-once contract of the
  // header.
  if (message.is_discarded() || !message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    reply(error_reply("malformed bridge message"));
    return;
  }
  const auto& kind = message["kind"].get_ref<const std::string&>();
  if (kind == "invoke") {
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
      reply(error_reply("malformed bridge message"));
      return;
    }
    const auto args = message.find("args");
    // Missing args become an empty object. Present args are passed on whatever their JSON type.
    const nlohmann::json arguments = args == message.end() ? nlohmann::json::object() : *args;
    // reply is moved into the completion callback, so the dispatcher's outcome, not this function,
    // ends the message.
    dispatcher_.dispatch(command->get<std::string>(), arguments, caller,
                         [reply = std::move(reply)](const qor::commands::Outcome& o) { reply(o.reply_text()); });
    return;
  }
  // Platform queries: only for the windows and origins of the capability table.
  if (kind == "app_version") {
    if (!qor::config::platform_access_allowed(config_, caller)) {
      reply(error_reply("app.version not allowed on this window or origin"));
      return;
    }
    reply(value_reply({{"name", config_.identity.product_name},
                       {"version", config_.identity.version},
                       {"identifier", config_.identity.identifier}}));
    return;
  }
  if (kind == "listen") {
    const auto event = message.find("event");
    if (event == message.end() || !event->is_string()) {
      reply(error_reply("malformed bridge message"));
      return;
    }
    if (!qor::config::platform_access_allowed(config_, caller)) {
      reply(error_reply("event.listen not allowed on this window or origin"));
      return;
    }
    // listen only acknowledges with a null value. Events reach the page later through
    // event_delivery_script.
    reply(value_reply(nullptr));
    return;
  }
  reply(error_reply("unknown bridge message " + kind));
}

}  // namespace qor::shell
