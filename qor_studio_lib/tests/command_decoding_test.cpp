/*
 * Tests the command table and the argument decoder: each known name and the thread it runs on,
 * lookups that must miss, and decode_call results for accepted and refused JSON. decode_call
 * yields either a DecodedCall, whose text, organization and generation hold the decoded argument
 * and stay empty or zero otherwise, or a DecodeError whose message names the command and, where
 * one is at fault, the key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"

namespace {

using nlohmann::json;
using qor::commands::decode_call;
using qor::commands::DecodedCall;
using qor::commands::DecodeError;

TEST(CommandTable, TwelveNamesAndWhereTheyRun) {
  using qor::commands::Runs;
  // Update check and download run on the worker pool; every other command, update install and
  // cancel included, runs on the main thread.
  const std::vector<std::pair<std::string, Runs>> rows = {
      {"desktop_qor_open", Runs::main_thread},         {"desktop_studio_open", Runs::main_thread},
      {"desktop_signup_open", Runs::main_thread},      {"desktop_factory_cabinet_open", Runs::main_thread},
      {"desktop_release_open", Runs::main_thread},     {"remembered_session_read", Runs::main_thread},
      {"remembered_session_write", Runs::main_thread}, {"remembered_session_clear", Runs::main_thread},
      {"desktop_update_check", Runs::worker_pool},     {"desktop_update_download", Runs::worker_pool},
      {"desktop_update_install", Runs::main_thread},   {"desktop_update_cancel", Runs::main_thread},
  };
  for (const auto& [name, runs] : rows) {
    const auto* spec = qor::commands::find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, runs) << name;
  }
  // Lookups are exact: a capital letter, a trailing space, an unrelated name or a prefix of a real
  // name all return null.
  for (const char* unknown : {"", "Desktop_qor_open", "desktop_qor_open ", "plugin:app|version", "desktop_update"}) {
    EXPECT_EQ(qor::commands::find_command(unknown), nullptr) << unknown;
  }
}

TEST(CommandDecoding, AcceptedArguments) {
  // One accepted call with the fields expected after decoding; fields the command takes no
  // argument for must stay empty or zero.
  struct Case {
    std::string command;
    json args;
    std::string text;
    std::uint32_t organization;
    std::uint64_t generation;
  };
  // Members a command does not read, such as extra or anything, are ignored, and the limits
  // 4294967295 and 18446744073709551615 decode in full.
  const std::vector<Case> cases = {
      {"desktop_qor_open", {{"code", "ABCDE12345"}}, "ABCDE12345", 0, 0},
      {"desktop_studio_open", {{"code", ""}, {"extra", 1}}, "", 0, 0},
      {"desktop_release_open", {{"installerUrl", "https://x/y-update.nsis.exe"}}, "https://x/y-update.nsis.exe", 0, 0},
      {"remembered_session_write", {{"material", "{\"u\":1}"}}, "{\"u\":1}", 0, 0},
      {"desktop_factory_cabinet_open", {{"organization", 0}}, "", 0, 0},
      {"desktop_factory_cabinet_open", {{"organization", 4294967295u}}, "", 4294967295u, 0},
      {"desktop_update_download", {{"generation", 0}}, "", 0, 0},
      {"desktop_update_install", {{"generation", 18446744073709551615ull}}, "", 0, 18446744073709551615ull},
      {"desktop_signup_open", json::object(), "", 0, 0},
      {"desktop_update_check", {{"anything", {1, 2}}}, "", 0, 0},
      // The shell supplies the window and the state; JSON members of those names change nothing.
      {"remembered_session_read", {{"window", "other"}, {"state", {{"generation", 9}}}}, "", 0, 0},
      {"desktop_update_download", {{"generation", 3}, {"window", {{"label", "x"}}}, {"state", 1}}, "", 0, 3},
  };
  for (const auto& c : cases) {
    auto decoded = decode_call(c.command, c.args);
    // On failure the decoder's own message is printed, so a wrongly refused case explains itself.
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(decoded))
        << c.command << " " << c.args.dump() << ": " << std::get<DecodeError>(decoded).message;
    const auto& call = std::get<DecodedCall>(decoded);
    EXPECT_EQ(call.spec->name, c.command);
    EXPECT_EQ(call.text, c.text) << c.command;
    EXPECT_EQ(call.organization, c.organization) << c.command;
    EXPECT_EQ(call.generation, c.generation) << c.command;
  }
}

TEST(CommandDecoding, RefusedArgumentsNameTheCommandAndKey) {
  struct Case {
    std::string command;
    json args;
    std::string key;  // empty: the message names only the command
  };
  // Organization must be an unsigned 32-bit JSON integer: a float even of value 1.0, a negative, a
  // string, null, 4294967296, a missing key or a miscased key all fail. Generation likewise
  // refuses a boolean, 1e3, a negative and one past the 64-bit maximum.
  const std::vector<Case> cases = {
      {"desktop_factory_cabinet_open", {{"organization", 1.5}}, "organization"},
      {"desktop_factory_cabinet_open", {{"organization", 1.0}}, "organization"},
      {"desktop_factory_cabinet_open", {{"organization", -1}}, "organization"},
      {"desktop_factory_cabinet_open", {{"organization", "1"}}, "organization"},
      {"desktop_factory_cabinet_open", {{"organization", 4294967296u}}, "organization"},
      {"desktop_factory_cabinet_open", {{"organization", nullptr}}, "organization"},
      {"desktop_factory_cabinet_open", json::object(), "organization"},
      {"desktop_factory_cabinet_open", {{"Organization", 1}}, "organization"},
      {"desktop_update_download", json::object(), "generation"},
      {"desktop_update_download", {{"generation", true}}, "generation"},
      {"desktop_update_download", {{"generation", json::parse("18446744073709551616")}}, "generation"},
      {"desktop_update_download", {{"generation", json::parse("1e3")}}, "generation"},
      {"desktop_update_install", {{"generation", -5}}, "generation"},
      {"desktop_qor_open", json::object(), "code"},
      {"desktop_qor_open", {{"code", 12}}, "code"},
      {"desktop_studio_open", {{"code", json::array()}}, "code"},
      {"desktop_release_open", {{"installer_url", "https://x"}}, "installerUrl"},
      {"remembered_session_write", {{"material", {{"username", "a"}}}}, "material"},
      {"desktop_signup_open", json::array(), ""},
      {"desktop_update_check", "text", ""},
  };
  for (const auto& c : cases) {
    auto decoded = decode_call(c.command, c.args);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << c.command << " " << c.args.dump();
    const auto& message = std::get<DecodeError>(decoded).message;
    // Every message contains the command name; the key is checked only when the case gives one, as
    // for a non-object argument.
    EXPECT_NE(message.find(c.command), std::string::npos) << message;
    if (!c.key.empty()) {
      EXPECT_NE(message.find(c.key), std::string::npos) << message;
    }
  }
}

TEST(CommandDecoding, UnknownCommandIsRefused) {
  // A name absent from the table is refused with a message containing that name.
  auto decoded = decode_call("desktop_format_disk", json::object());
  ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
  EXPECT_NE(std::get<DecodeError>(decoded).message.find("desktop_format_disk"), std::string::npos);
}

}  // namespace
