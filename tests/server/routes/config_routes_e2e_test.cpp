// GET and POST "/config" of the real program, reached with curl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "config/app_config_json.h"
#include "config_fixture.h"
#include "support/fixture_files.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

const json kUpdated = {{"status", "updated"}};
// The reply whenever the stored gpu_device changes, as the cases below show; kUpdated is the reply
// otherwise, including bodies that change nothing.
const json kReloaded = {{"gpu_reloaded", true}, {"status", "updated"}};

struct BodyCase {
  std::string name;
  std::string body;
  json reply;    // the answer
  json changes;  // the members that differ from the starting configuration afterwards
};

// gtest finds this overload by argument-dependent lookup and prints a failing case by its name,
// not as raw bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

using ConfigRoutesEndToEnd = ConfigFixture;

class ConfigBody : public ConfigFixture, public ::testing::WithParamInterface<BodyCase> {};

// The starting config.json ends with a line break that the written form does not have.
TEST_P(ConfigBody, AnswersStoresAndRewritesTheFile) {
  const BodyCase& c = GetParam();
  const json before = config::serialize_app_config(initial_config());
  // The trailing line break makes the file differ from the written form, so the comparison of the
  // file after the request passes only if the program rewrote the file, even for bodies that
  // change nothing.
  write_file(config_file(), config::write_config_text(initial_config()) + "\n");
  start_program();

  const CurlAnswer answer = post_config(c.body);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(json::parse(answer.body, nullptr, false), c.reply) << answer.body;

  json expected = before;
  // merge_patch overwrites the members named in `changes`; an empty object leaves `before` as it
  // is.
  expected.merge_patch(c.changes);
  EXPECT_EQ(get_config(), expected);
  // The expected file text is made by the program's own writer from the expected record, so member
  // order and formatting match what a save produces.
  const auto settings = config::deserialize_app_config(expected.dump());
  ASSERT_TRUE(settings) << settings.message();
  EXPECT_EQ(read_file(config_file()), config::write_config_text(*settings)) << "config.json is rewritten whole";
  // No case turns auto_start on in effect: GeneralKeys sends false, which is the default, and
  // DeviceChangeNamesTheOtherKeys applies only the device, so the autostart folder is never
  // created.
  EXPECT_FALSE(std::filesystem::exists(autostart_entry().parent_path()));
}

// gpu_device keeps the low 32 bits as a signed value: 4294967297 (2^32+1) becomes 1, 2^31 becomes
// -2147483648, 2^63-1 has all low bits set and becomes -1, and -(2^63-1) becomes 1. -2^63 has low
// bits 0, the stored device, so only kUpdated comes back. Values outside signed 64 bits,
// fractions, exponents and booleans change nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfigBody,
    ::testing::Values(
        BodyCase{"EmptyObject", "{}", kUpdated, json::object()},
        BodyCase{"Array", R"([{"language":"en"}])", kUpdated, json::object()},
        BodyCase{"String", R"("language")", kUpdated, json::object()},
        BodyCase{"Number", "7", kUpdated, json::object()},
        BodyCase{"Null", "null", kUpdated, json::object()},
        BodyCase{"WrongValueTypes",
                 R"({"gpu_device":"1","language":5,"auto_start":"true","active_model":null})", kUpdated,
                 json::object()},
        BodyCase{"DeviceWithFraction", R"({"gpu_device":1.0})", kUpdated, json::object()},
        BodyCase{"DeviceWithExponent", R"({"gpu_device":1e0})", kUpdated, json::object()},
        BodyCase{"DeviceAsBoolean", R"({"gpu_device":true})", kUpdated, json::object()},
        BodyCase{"PortHotkeyAndUnknownKeys", R"({"port":1,"hotkey":"Ctrl+X","theme":"dark"})", kUpdated,
                 json::object()},
        BodyCase{"SameDeviceWithLanguage", R"({"gpu_device":0,"language":"en"})", kUpdated, {{"language", "en"}}},
        BodyCase{"EmptyLanguage", R"({"language":""})", kUpdated, {{"language", ""}}},
        BodyCase{"LanguageWithNul", R"({"language":"a\u0000b"})", kUpdated, {{"language", std::string("a\0b", 3)}}},
        BodyCase{"GeneralKeys", R"({"language":"en","auto_start":false,"active_model":"base"})", kUpdated,
                 {{"language", "en"}, {"active_model", "base"}}},
        BodyCase{"ActiveModelOutsideTheCatalogue", R"({"active_model":"no-such-model"})", kUpdated,
                 {{"active_model", "no-such-model"}}},
        BodyCase{"DeviceWrapsAbove32Bits", R"({"gpu_device":4294967297})", kReloaded, {{"gpu_device", 1}}},
        BodyCase{"DeviceWrapsToNegative", R"({"gpu_device":2147483648})", kReloaded,
                 {{"gpu_device", -2147483648}}},
        BodyCase{"NegativeDevice", R"({"gpu_device":-1})", kReloaded, {{"gpu_device", -1}}},
        BodyCase{"LargestSigned64", R"({"gpu_device":9223372036854775807})", kReloaded, {{"gpu_device", -1}}},
        BodyCase{"NearlySmallestSigned64", R"({"gpu_device":-9223372036854775807})", kReloaded,
                 {{"gpu_device", 1}}},
        BodyCase{"SmallestSigned64WrapsToTheStoredDevice", R"({"gpu_device":-9223372036854775808})", kUpdated,
                 json::object()},
        BodyCase{"AboveSigned64", R"({"gpu_device":9223372036854775808})", kUpdated, json::object()},
        BodyCase{"BelowSigned64", R"({"gpu_device":-9223372036854775809})", kUpdated, json::object()},
        BodyCase{"AboveUnsigned64", R"({"gpu_device":18446744073709551616})", kUpdated, json::object()},
        // Nothing but the device applies, and the reload of the absent "small" fails.
        BodyCase{"DeviceChangeNamesTheOtherKeys",
                 R"({"gpu_device":2,"language":"en","auto_start":true,"active_model":"base"})", kReloaded,
                 {{"gpu_device", 2}}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST_F(ConfigRoutesEndToEnd, RefusedBodiesChangeNothing) {
  const std::string text = config::write_config_text(initial_config()) + "\n";
  write_file(config_file(), text);
  start_program();
  const json before = get_config();

  // A body with the right content but a non-JSON content type is refused with 415 before it is
  // parsed.
  const CurlAnswer not_json_type = post_config(R"({"language":"en"})", "text/plain");
  EXPECT_EQ(not_json_type.status, 415u);
  // The missing closing brace makes the body unparseable, which gives 400.
  const CurlAnswer not_json = post_config(R"({"language":"en")");
  EXPECT_EQ(not_json.status, 400u);
  EXPECT_THAT(not_json.body, ::testing::StartsWith("Failed to parse the request body as JSON"));
  // The start-up reader refuses a config.json that starts with a byte-order mark, and so
  // does the body reader.
  const CurlAnswer marked = post_config("\xEF\xBB\xBF{\"language\":\"en\"}");
  EXPECT_EQ(marked.status, 400u);
  EXPECT_THAT(marked.body, ::testing::StartsWith("Failed to parse the request body as JSON"));

  EXPECT_EQ(get_config(), before);
  // The file still ends with its added line break, so no save took place.
  EXPECT_EQ(read_file(config_file()), text);
}

TEST_F(ConfigRoutesEndToEnd, DeviceChangeReloadsTheActiveModelOnTheNewDevice) {
  install(model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  EXPECT_EQ(json::parse(post_config(R"({"gpu_device":3,"language":"en"})").body), kReloaded);
  EXPECT_TRUE(program_.wait_for_output("Loading whisper model: small from " +
                                       (models_folder() / "ggml-small.bin").string() + " (gpu_device=3)"))
      << program_.output();
  // Only gpu_device differs. The "language" sent with the device change is not applied, as in the
  // DeviceChangeNamesTheOtherKeys case.
  json expected = config::serialize_app_config(initial_config());
  expected["gpu_device"] = 3;
  EXPECT_EQ(get_config(), expected);
  EXPECT_EQ(saved_config(), expected);
}

TEST_F(ConfigRoutesEndToEnd, FailedReloadKeepsTheNewDeviceAndLaterReloadsLoad) {
  install(model_a(), "ggml-small.bin");
  start_program();
  ASSERT_TRUE(program_.wait_for_output("Whisper model 'small' loaded successfully")) << program_.output();

  // The stored name "base" has no file installed yet, and the test checks that storing it starts
  // no load.
  EXPECT_EQ(json::parse(post_config(R"({"active_model":"base"})").body), kUpdated);
  EXPECT_THAT(program_.output(), Not(HasSubstr("Loading whisper model: base"))) << "a stored name loads nothing";
  // The reload of "base" fails for lack of a file, yet the reply is still kReloaded, and the new
  // device is kept in memory and in config.json.
  EXPECT_EQ(json::parse(post_config(R"({"gpu_device":1})").body), kReloaded);
  EXPECT_EQ(get_config()["gpu_device"], 1);
  EXPECT_EQ(saved_config()["gpu_device"], 1);
  EXPECT_THAT(program_.output(), Not(HasSubstr("Whisper model 'base' loaded successfully")));

  // With the file now in place, the next device change loads "base" on device 2, so the earlier
  // failed reload left the engine able to load.
  install(model_b(), "ggml-base.bin");
  EXPECT_EQ(json::parse(post_config(R"({"gpu_device":2})").body), kReloaded);
  EXPECT_TRUE(program_.wait_for_output("Loading whisper model: base from " +
                                       (models_folder() / "ggml-base.bin").string() + " (gpu_device=2)"))
      << program_.output();
  EXPECT_TRUE(program_.wait_for_output("Whisper model 'base' loaded successfully")) << program_.output();
}

TEST_F(ConfigRoutesEndToEnd, ChangesStayInForceWhenTheFileCannotBeWritten) {
  start_program();
  // A folder in the file's place: every save fails.
  std::filesystem::remove(config_file());
  // Created after the program started, so start-up reads the real file and only the later saves
  // fail.
  std::filesystem::create_directory(config_file());

  EXPECT_EQ(json::parse(post_config(R"({"language":"en"})").body), kUpdated);
  EXPECT_EQ(json::parse(post_config(R"({"gpu_device":5})").body), kReloaded);
  json expected = config::serialize_app_config(initial_config());
  expected["language"] = "en";
  expected["gpu_device"] = 5;
  // Both changes are in force in memory although neither could be saved; the file is not checked
  // because a folder now stands in its place.
  EXPECT_EQ(get_config(), expected);
}

}  // namespace
}  // namespace quellvox::testing
