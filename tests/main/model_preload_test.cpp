/*
 * Checks that preload_active_model loads the model named by the running AppState rather than the
 * one saved in config.json, and checks what it logs. Two model files are installed and the saved
 * configuration names small. Each case then runs with a different model name in memory and a GPU
 * device of 2, and splits the new log lines into those under the app target and the engine's load
 * lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_state.h"
#include "config/config_store.h"
#include "log/log.h"
#include "main/model_preload.h"
#include "support/engine_loads.h"
#include "support/fixture_files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quellvox::app {
namespace {

class ModelPreload : public quellvox::testing::TempHome {
 protected:
  quellvox::testing::LogCapture log_;
  quellvox::testing::EngineLoads loads_;
};

// The running configuration is what counts, not config.json: an activation whose save
// failed, say, left the newer name in memory only.
TEST_F(ModelPreload, LoadsTheModelTheRunningConfigurationNames) {
  install(quellvox::testing::model_a(), "ggml-small.bin");
  install(quellvox::testing::model_a(), "ggml-base.bin");
  config::AppConfig saved = config::default_app_config();
  saved.active_model = "small";
  ASSERT_TRUE(config::save_config(saved));
  struct Case {
    std::string running_model;
    std::vector<std::string> app_lines;
    std::vector<std::string> loads;
  } cases[] = {
      {"base", {}, {"Loading whisper model: base from " + (models_folder() / "ggml-base.bin").string() + " (gpu_device=2)"}},
      {"medium", {"No whisper model found."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running_model);
    // Only lines logged after this point belong to the current case, since log_ keeps everything
    // logged across the loop.
    const std::size_t logged = log_.lines().size();
    config::AppConfig running = saved;
    running.active_model = c.running_model;
    // The device number must appear in the load line, showing that the running values reach the
    // engine.
    running.gpu_device = 2;
    config::AppState state(running);
    preload_active_model(state);

    std::vector<std::string> app_lines;
    std::vector<std::string> loads;
    const std::vector<quellvox::testing::LoggedLine> lines = log_.lines();
    for (std::size_t i = logged; i < lines.size(); ++i) {
      if (lines[i].target == log::target::kApp) app_lines.push_back(lines[i].message);
      if (lines[i].message.starts_with("Loading whisper model:")) loads.push_back(lines[i].message);
    }
    EXPECT_EQ(app_lines, c.app_lines);
    EXPECT_EQ(loads, c.loads);
  }
}

}  // namespace
}  // namespace quellvox::app
