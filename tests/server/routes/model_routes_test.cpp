/*
 * Calls the model route handlers directly, with no server, against a temporary home that holds a
 * models folder and a config.json. Each ModelRoutes test starts with an AppState whose active
 * model is "tiny" and a LogCapture that collects log messages by target. Handler replies are
 * compared as JSON text. Some tests hold stt::EngineLock on WHISPER_CONTEXT so that an
 * activation's load stops after it logs its start. While the load waits, they change the
 * configuration, queue more activations or delete files, then release the lock and check the order
 * in which results, stored names and loads came.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "config/app_state.h"
#include "models/load_sequence.h"
#include "config/config_store.h"
#include "log/log.h"
#include "support/engine_loads.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "server/framework/json_reply.h"
#include "models/model_listing.h"
#include "server/routes/model_listing_text.h"
#include "server/routes/config_routes.h"
#include "server/routes/model_routes.h"
#include "stt/engine_slot.h"
#include "stt/speech_engine.h"
#include "support/fixture_files.h"
#include "support/temp_home.h"

namespace quellvox::server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using quellvox::testing::eventually;
using quellvox::testing::LogCapture;
using nlohmann::json;

// Error bodies the handlers answer, compared byte for byte.
const std::string kActiveModelUndeletable = "활성 모델은 삭제할 수 없습니다.";
const std::string kModelFileMissing = "모델 파일을 찾을 수 없습니다.";

// A default AppConfig with only the active model set; the state built from it exists in memory
// only.
config::AppConfig config_with_active(const std::string& active) {
  config::AppConfig settings;
  settings.active_model = active;
  return settings;
}

class ModelRoutes : public quellvox::testing::TempHome {
 protected:
  std::filesystem::path model_file(const std::string& filename) const { return models_folder() / filename; }
  // Locks the state, so the call waits while a handler holds the configuration lock.
  std::string active_in_memory() { return state_.lock().config().active_model; }
  // Reads config.json again on each call. An unreadable file gives a marker holding the error's
  // message, so a failed comparison shows the reason.
  std::string active_in_file() {
    auto loaded = config::load_config();
    return loaded ? loaded->active_model : "<unreadable: " + loaded.message() + ">";
  }
  // A name missing from the listing is recorded as a test failure as well as returning false.
  bool listed_downloaded(const std::string& name) {
    const json listed = json::parse(handle_list_models({state_}).text);
    for (const json& model : listed["models"]) {
      if (model["name"] == name) return model["downloaded"];
    }
    ADD_FAILURE() << name << " is not listed";
    return false;
  }

  // Only the state in memory names "tiny"; as the listing test shows, config.json meanwhile names
  // "small".
  config::AppState state_{config_with_active("tiny")};
  LogCapture log_;
  quellvox::testing::EngineLoads loads_;
};

TEST_F(ModelRoutes, ListingAnswersTheNineModelsOrTheFoldersError) {
  write_file(model_file("ggml-base.bin"), "x");
  const json listed = json::parse(handle_list_models({state_}).text);
  ASSERT_TRUE(listed.contains("models")) << listed.dump();
  EXPECT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed["models"].size(), 9u);
  // The listing takes the active name from config.json, not from state_, so tiny shows active
  // false.
  EXPECT_EQ(json_text(listed["models"][0]),
            R"({"active":false,"category":"basic","description":"가장 빠름, 정확도 낮음","downloaded":false,)"
            R"("filename":"ggml-tiny.bin","gpu_recommended":false,"name":"tiny","size_mb":75})")
      << "the file says \"small\"; the state's \"tiny\" is not consulted";
  // Entry 1 is base, whose file was written above with one byte; any file at the catalogue name
  // counts as downloaded.
  EXPECT_TRUE(listed["models"][1]["downloaded"]);

  std::filesystem::remove_all(models_folder());
  // A regular file where the folder belongs makes models_dir() fail. The listing then answers
  // {"error": <that message>} in place of the models.
  write_file(models_folder(), "a file where the models folder belongs");
  EXPECT_EQ(handle_list_models({state_}).text, json_text(json{{"error", config::models_dir().message()}}));
}

// The listing is written as text without its value: the bytes must be those the value
// of the same listing writes to.
TEST_F(ModelRoutes, ListingTextIsWhatTheListingsValueWrites) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // in the models folder
    std::string config;              // config.json's text
  } cases[] = {
      {"no model files", {}, R"({"active_model":"small"})"},
      {"active and other models present",
       {"ggml-tiny.bin", "ggml-large-v3-turbo.bin", "ggml-large-v3-q5_0.bin"},
       R"({"active_model":"large-v3-turbo"})"},
      {"active model outside the catalogue", {"ggml-medium.bin"}, R"({"active_model":"whisper-xl"})"},
      {"unreadable config.json: the listing's own fallback", {"ggml-base.bin"}, "{"},
  };
  // remove_all drops the files of the case before, and config.json is rewritten, so each case
  // lists only its own setup. The "{" case leaves config.json unparsable, yet the listing must
  // still succeed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models_folder());
    for (const std::string& file : c.files) write_file(model_file(file), "x");
    write_file(config_file(), c.config);
    // The reference is built through the value path: list, serialize each model, then write with
    // json_text.
    auto listing = models::list_models();
    ASSERT_TRUE(listing) << listing.message();
    json value{{"models", json::array()}};
    for (const models::ModelInfo& info : *listing) value["models"].push_back(models::serialize_model_info(info));
    EXPECT_EQ(handle_list_models({state_}).text, json_text(value));
  }
}

// Models that are not catalogue rows as they stand are written one by one, with the same
// escaping as any JSON value.
TEST(ModelListingText, WritesAnyListingAsItsValueWrites) {
  // size_mb set to 1 makes this row differ from its catalogue entry, so the text writer cannot use
  // the catalogue row's text for it.
  models::ModelInfo changed_row = models::listed_model(models::MODEL_CATALOG[2], true, false);
  changed_row.size_mb = 1;
  models::ModelInfo unknown = models::listed_model(models::MODEL_CATALOG[0], false, true);
  // A quote, a backslash, a newline and the control byte 0x01, each of which JSON writing must
  // escape.
  unknown.name = "x\"\\\n\x01";
  unknown.description = "tab\there, é";
  // Three listings: an empty one, the same catalogue entry twice with different flags, and changed
  // rows around an unchanged one.
  const std::vector<std::vector<models::ModelInfo>> listings = {
      {},
      {models::listed_model(models::MODEL_CATALOG[8], true, true), models::listed_model(models::MODEL_CATALOG[8], false, false)},
      {changed_row, unknown, models::listed_model(models::MODEL_CATALOG[2], true, false)},
  };
  for (const auto& listing : listings) {
    json value{{"models", json::array()}};
    for (const models::ModelInfo& info : listing) value["models"].push_back(models::serialize_model_info(info));
    EXPECT_EQ(model_listing_text(listing), json_text(value));
  }
}

// The handler answers "downloading" before it checks the name, and the outcome goes only to the
// log. Base's existing file is reported as downloaded and keeps its content "present"; "Nope"
// fails as an unknown model.
TEST_F(ModelRoutes, DownloadAnswersAtOnceWhateverTheNameAndLogsTheOutcome) {
  write_file(model_file("ggml-base.bin"), "present");
  for (const std::string name : {"base", "Nope"}) {
    EXPECT_EQ(json_text(handle_download_model({state_, name})), R"({"model":")" + name + R"(","status":"downloading"})");
  }
  const std::string base = model_file("ggml-base.bin").string();
  // Waits until both background downloads have logged. The order between them is not fixed, hence
  // UnorderedElementsAre.
  ASSERT_TRUE(eventually([&] { return log_.messages(std::string(log::target::kServer)).size() == 2; }));
  EXPECT_THAT(log_.messages(std::string(log::target::kServer)),
              ::testing::UnorderedElementsAre("Model base downloaded to " + base,
                                              "Failed to download model Nope: Unknown model: Nope"));
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), "present");
}

// The reply of a handler that ran to its end.
json reply_of(const RouteReply& reply) {
  if (const auto* value = std::get_if<json>(&reply)) return *value;
  ADD_FAILURE() << "the handler gave no JSON value";
  return nullptr;
}

// An unknown name and a catalogue name without its file both fail before any load, and leave the
// name in memory and in config.json unchanged.
TEST_F(ModelRoutes, AFailedActivationLeavesTheStoredNameAsItWas) {
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"whisper-xl", "Unknown model: whisper-xl"},
      {"base", "Model 'base' not found at " + model_file("ggml-base.bin").string() + ". Download it first."},
  };
  const std::string saved = active_in_file();
  for (const Case& c : cases) {
    EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, c.name}))), json_text(json{{"error", c.error}}));
    EXPECT_EQ(active_in_memory(), "tiny") << c.name;
    EXPECT_EQ(active_in_file(), saved) << c.name << ": a name that cannot load is not even stored";
  }

  // A file that is there but does not load: the configuration, in memory and in the
  // file, is as it was.
  write_file(model_file("ggml-base.bin"), "not a model");
  // The file exists but fails at load with InitError. The name is stored only after a successful
  // load, so both copies stay "tiny".
  EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, "base"}))),
            R"({"error":"Failed to load whisper model: InitError"})");
  EXPECT_EQ(active_in_memory(), "tiny");
  EXPECT_EQ(active_in_file(), saved);
}

TEST_F(ModelRoutes, ActivationLoadsTheCatalogueFileThenStoresTheNameAndAnswersActivated) {
  std::filesystem::create_directories(models_folder());
  install(quellvox::testing::model_a(), "ggml-small-q5_0.bin");
  const std::string saved = active_in_file();
  {
    // While the engine is busy, the load waits to take its model in; the configuration
    // still names the model before it.
    std::optional<stt::EngineLock> busy_engine(stt::WHISPER_CONTEXT);
    auto activation = std::async(std::launch::async, [&] { return handle_activate_model({state_, "small-q5"}); });
    ASSERT_TRUE(eventually([&] { return !log_.messages(std::string(log::target::kStt)).empty(); }))
        << "the load has begun";
    EXPECT_EQ(active_in_memory(), "tiny");
    EXPECT_EQ(active_in_file(), saved);
    // Releasing the lock lets the load finish; only then is "small-q5" stored and "activated"
    // answered.
    busy_engine.reset();
    EXPECT_EQ(json_text(reply_of(activation.get())), R"({"model":"small-q5","status":"activated"})");
  }
  // The loaded model, activated again, is read again.
  EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, "small-q5"}))),
            R"({"model":"small-q5","status":"activated"})");
  EXPECT_TRUE(stt::is_model_loaded());
  EXPECT_EQ(active_in_memory(), "small-q5");
  EXPECT_EQ(active_in_file(), "small-q5");
  EXPECT_THAT(log_.messages(std::string(log::target::kStt)),
              ::testing::Contains("Whisper model 'small-q5' loaded successfully").Times(2));
}

// Changes of the configuration that come while an activation's load waits for the
// engine: a device change then reloads the model that activation stores, and a client's
// own "active_model" stands over it, though not over an activation asked for after it.
TEST_F(ModelRoutes, ChangesDuringAnActivationFollowItInTheOrderTheyCame) {
  std::filesystem::create_directories(models_folder());
  install(quellvox::testing::model_a(), "ggml-small-q5_0.bin");
  install(quellvox::testing::model_a(), "ggml-base.bin");
  // Each load logs this text followed by " (gpu_device=N)".
  const std::string small_q5 = "Loading whisper model: small-q5 from " + model_file("ggml-small-q5_0.bin").string();
  struct Case {
    std::string name;
    json change;
    std::string reply;
    std::string stored;                // the active model afterwards
    std::vector<std::string> loads;    // the loads that ran
  } cases[] = {
      {"device change",
       {{"gpu_device", 3}},
       R"({"gpu_reloaded":true,"status":"updated"})",
       "small-q5",
       {small_q5 + " (gpu_device=0)", small_q5 + " (gpu_device=3)"}},
      {"active model set outright",
       {{"active_model", "medium"}},
       R"({"status":"updated"})",
       "medium",
       {small_q5 + " (gpu_device=3)"}},
  };
  // Collects load-start messages from index first on, so each case sees only the loads it caused.
  const auto loads_from = [&](std::size_t first) {
    std::vector<std::string> loads;
    const std::vector<std::string> messages = log_.messages(std::string(log::target::kStt));
    for (std::size_t i = first; i < messages.size(); ++i) {
      if (messages[i].starts_with("Loading whisper model:")) loads.push_back(messages[i]);
    }
    return loads;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t logged = log_.messages(std::string(log::target::kStt)).size();
    std::optional<stt::EngineLock> busy_engine(stt::WHISPER_CONTEXT);
    auto activation = std::async(std::launch::async, [&] { return handle_activate_model({state_, "small-q5"}); });
    // The activation's load has logged its start and now waits for the engine.
    ASSERT_TRUE(eventually([&] { return loads_from(logged).size() == 1; })) << "the activation's load has begun";
    auto change = std::async(std::launch::async, [&] { return handle_update_config({state_, "", c.change}); });
    // An outright change answers at once; a device change waits for its reload, once it
    // has stored its device.
    if (c.change.contains("active_model")) {
      EXPECT_EQ(json_text(reply_of(change.get())), c.reply);
    } else {
      // A device change waits for its reload, so its future cannot be read yet. The test waits
      // instead until the new device is stored.
      ASSERT_TRUE(eventually([&] { return state_.lock().config().gpu_device == c.change["gpu_device"]; }));
    }
    // The activation's load goes first with device 3. In the device case, the change then reloads
    // small-q5, the model the activation stored, not tiny: this gives the two loads in that case.
    busy_engine.reset();
    EXPECT_EQ(json_text(reply_of(activation.get())), R"({"model":"small-q5","status":"activated"})");
    // After get() in the outright branch, the future is no longer valid, so each reply is checked
    // exactly once.
    if (change.valid()) {
      EXPECT_EQ(json_text(reply_of(change.get())), c.reply);
    }
    EXPECT_EQ(active_in_memory(), c.stored);
    EXPECT_EQ(active_in_file(), c.stored);
    // The outright case shows a single load: its device stays 3 from the case before, and setting
    // "medium" loads nothing.
    EXPECT_EQ(loads_from(logged), c.loads);
  }

  // An activation asked for after the outright change stores its model.
  EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, "base"}))), R"({"model":"base","status":"activated"})");
  EXPECT_EQ(active_in_memory(), "base");
  EXPECT_EQ(active_in_file(), "base");
}

// A deletion and an activation of the same model never both succeed: while the
// activation is in line, or its load runs, the model may still become the active one.
TEST_F(ModelRoutes, DeletionRefusesAModelWhoseActivationIsInLineAndAnActivationAfterTheDeletionFails) {
  std::filesystem::create_directories(models_folder());
  for (const char* file : {"ggml-base.bin", "ggml-medium.bin", "ggml-large-v3.bin"}) {
    install(quellvox::testing::model_a(), file);
  }
  // Small's file is never queued for activation, so its deletion is free.
  write_file(model_file("ggml-small.bin"), "another model");
  const json refused{{"error", kActiveModelUndeletable}};
  {
    std::optional<stt::EngineLock> busy_engine(stt::WHISPER_CONTEXT);
    auto base = std::async(std::launch::async, [&] { return handle_activate_model({state_, "base"}); });
    ASSERT_TRUE(eventually([&] { return !log_.messages(std::string(log::target::kStt)).empty(); }))
        << "base's load has begun";
    // Medium waits in line behind base's load.
    auto medium = std::async(std::launch::async, [&] { return handle_activate_model({state_, "medium"}); });
    // Stands for a client that leaves; its stop token is passed to the large-v3 activation.
    std::stop_source client;
    auto left = std::async(std::launch::async,
                           [&] { return handle_activate_model({state_, "large-v3", nullptr, client.get_token()}); });
    // Both activations must be in ENGINE_LOAD_SEQUENCE's line before the client leaves.
    ASSERT_TRUE(eventually([] {
      return models::ENGINE_LOAD_SEQUENCE.activation_in_line("medium") &&
             models::ENGINE_LOAD_SEQUENCE.activation_in_line("large-v3");
    }));
    // The stop takes large-v3 out of the line; its handler ends with NoAnswer instead of a JSON
    // value.
    client.request_stop();
    EXPECT_TRUE(std::holds_alternative<NoAnswer>(left.get()));

    // Base is refused while its load runs and medium while it waits in line; large-v3 can go
    // because its client left, and small was never asked for.
    EXPECT_EQ(reply_of(handle_delete_model({state_, "base"})), refused) << "its load runs";
    EXPECT_EQ(reply_of(handle_delete_model({state_, "medium"})), refused) << "it waits for its turn";
    EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "large-v3"}))),
              R"({"model":"large-v3","status":"deleted"})")
        << "its client left before its turn";
    EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "small"}))), R"({"model":"small","status":"deleted"})");
    busy_engine.reset();
    // The loads finish in their order, base then medium, so medium ends as the active model.
    EXPECT_EQ(json_text(reply_of(base.get())), R"({"model":"base","status":"activated"})");
    EXPECT_EQ(json_text(reply_of(medium.get())), R"({"model":"medium","status":"activated"})");
  }
  EXPECT_TRUE(std::filesystem::exists(model_file("ggml-base.bin")));
  EXPECT_TRUE(std::filesystem::exists(model_file("ggml-medium.bin")));
  EXPECT_EQ(active_in_file(), "medium");
  // No kStt message names large-v3, so its load never began.
  EXPECT_THAT(log_.messages(std::string(log::target::kStt)), ::testing::Not(::testing::Contains(HasSubstr("large-v3"))));

  // Once its activation has ended, a model that is not the active one goes; an activation
  // that comes after its deletion fails and stores nothing.
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "base"}))), R"({"model":"base","status":"deleted"})");
  // With the file gone, the later activation fails before it loads and stores nothing.
  EXPECT_EQ(reply_of(handle_activate_model({state_, "base"})),
            json({{"error", "Model 'base' not found at " + model_file("ggml-base.bin").string() + ". Download it first."}}));
  EXPECT_EQ(active_in_memory(), "medium");
  EXPECT_EQ(active_in_file(), "medium");
}

TEST_F(ModelRoutes, ActivationGoesOnWhenTheSaveFailsOrTheConfigurationIsPoisoned) {
  std::filesystem::create_directories(models_folder());
  install(quellvox::testing::model_a(), "ggml-base.bin");
  install(quellvox::testing::model_a(), "ggml-medium.bin");
  // A folder in the file's place makes every save fail, for root as well.
  write_file(config_file() / "keep", "x");
  EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, "base"}))), R"({"model":"base","status":"activated"})");
  // The name still changes in memory even though the save failed.
  EXPECT_EQ(active_in_memory(), "base") << "the failed save is dropped";
  EXPECT_TRUE(std::filesystem::is_directory(config_file()));

  std::filesystem::remove_all(config_file());
  ASSERT_TRUE(config::save_config(config_with_active("small")));
  const std::string saved = read_file(config_file());
  // Throwing while the lock guard lives marks the state poisoned, which poisoned() then reports.
  try {
    auto lock = state_.lock();
    throw std::runtime_error("a holder that dies");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state_.lock().poisoned());
  // The load runs and is answered "activated", but the poisoned state is neither changed nor
  // saved.
  EXPECT_EQ(json_text(reply_of(handle_activate_model({state_, "medium"}))),
            R"({"model":"medium","status":"activated"})")
      << "the load is still done";
  EXPECT_EQ(active_in_memory(), "base") << "a poisoned configuration is neither changed nor saved";
  // The file's bytes are unchanged, not only its active name.
  EXPECT_EQ(read_file(config_file()), saved);
}

TEST_F(ModelRoutes, DeletionRefusesTheActiveModelAndNamesOutsideTheCatalogue) {
  write_file(model_file("ggml-tiny.bin"), "the active model");
  write_file(data_folder() / "ggml-x.bin", "outside the models folder");
  write_file(model_file("ggml-Base.bin"), "not a catalogue file");
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"tiny", kActiveModelUndeletable},
      {"Tiny", kModelFileMissing},
      {"Base", kModelFileMissing},
      {"small", kModelFileMissing},  // a catalogue model without its file
      {"../ggml-x", kModelFileMissing},
      {"../ggml-x.bin", kModelFileMissing},
      {"..", kModelFileMissing},
      {"models/../../ggml-x", kModelFileMissing},
  };
  // Names with ".." or a wrong case get the missing-file error. The files written above all
  // survive the loop, as the checks after it show.
  for (const Case& c : cases) {
    EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, c.name}))), json_text(json{{"error", c.error}})) << c.name;
  }
  EXPECT_EQ(read_file(model_file("ggml-tiny.bin")), "the active model");
  EXPECT_TRUE(std::filesystem::exists(data_folder() / "ggml-x.bin"));
  EXPECT_TRUE(std::filesystem::exists(model_file("ggml-Base.bin")));
}

TEST_F(ModelRoutes, DeletionRemovesTheCatalogueFileOnlyAndReportsTheSystemsRefusal) {
  write_file(model_file("ggml-medium-q5_0.bin"), "model");
  // A download's .tmp file beside the model is left in place by the deletion.
  write_file(model_file("ggml-medium-q5_0.bin.tmp"), "a download in progress");
  ASSERT_TRUE(listed_downloaded("medium-q5"));
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "medium-q5"}))), R"({"model":"medium-q5","status":"deleted"})");
  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-medium-q5_0.bin")));
  EXPECT_TRUE(std::filesystem::exists(model_file("ggml-medium-q5_0.bin.tmp")));
  EXPECT_FALSE(listed_downloaded("medium-q5"));

  // A directory at the catalogue path cannot be removed as a file, and the system's error text is
  // passed on as the body.
  std::filesystem::create_directories(model_file("ggml-base.bin"));
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "base"}))), R"j({"error":"Is a directory (os error 21)"})j");
  EXPECT_TRUE(std::filesystem::is_directory(model_file("ggml-base.bin")));
}

TEST_F(ModelRoutes, DeletionComparesWithTheStateAndReportsTheModelsFoldersError) {
  // config.json names "small", but the state in force names "tiny".
  ASSERT_TRUE(config::save_config(config_with_active("small")));
  write_file(model_file("ggml-small.bin"), "model");
  // The deletion compares the name with the state ("tiny"), not with config.json ("small"), so
  // small is deleted.
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "small"}))), R"({"model":"small","status":"deleted"})");

  std::filesystem::remove_all(models_folder());
  write_file(models_folder(), "a file where the models folder belongs");
  // With the models folder broken, base gets the folder's error while tiny still gets the
  // active-model refusal, so the active check comes before the folder lookup.
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "base"}))), json_text(json{{"error", config::models_dir().message()}}));
  EXPECT_EQ(json_text(reply_of(handle_delete_model({state_, "tiny"}))), json_text(json{{"error", kActiveModelUndeletable}}));
}

}  // namespace
}  // namespace quellvox::server
