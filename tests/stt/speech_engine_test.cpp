/*
 * Tests load_model against a per-test models folder. Names must match the catalogue exactly, a
 * missing file is reported with its full path, models-folder errors pass through unchanged, and
 * each load logs a line before and after. A failed load leaves the model already in use, a
 * successful load replaces it even under the same name, and a device index with no such device
 * still loads.
 */
#include "stt/speech_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_store.h"
#include "stt/transcription.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SpeechEngine : public testing::ModelsFolder {
 protected:
  void SetUp() override {
    ModelsFolder::SetUp();
    // Plain output is installed once per process, so the captured log lines can be compared as
    // text.
    testing::install_plain_log_output();
  }

  // Runs a load while capturing the log lines it writes.
  Status load_logged(std::string_view name, std::int32_t gpu_device, std::string& log) {
    ::testing::internal::CaptureStdout();
    // Stdout is captured around this one load, so log holds only the lines it wrote.
    Status status = load_model(name, gpu_device);
    log = ::testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_F(SpeechEngine, RefusesNamesOutsideTheCatalogueEvenWhenTheirFileExists) {
  install(testing::model_a(), "ggml-huge.bin");
  // A different case, a trailing space, the file name itself and the empty name are all refused
  // before anything is logged, even though ggml-huge.bin exists.
  for (const char* name : {"huge", "Tiny", "tiny ", "ggml-tiny.bin", ""}) {
    std::string log;
    const Status status = load_logged(name, 0, log);
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.message(), std::string("Unknown model: ") + name);
    EXPECT_EQ(log, "");
  }
}

TEST_F(SpeechEngine, MissingFileNamesTheCatalogueFileInTheModelsFolder) {
  const struct {
    const char* name;
    const char* filename;
  } cases[] = {{"base", "ggml-base.bin"}, {"medium-q5", "ggml-medium-q5_0.bin"}, {"large-v3-turbo", "ggml-large-v3-turbo.bin"}};
  // Each catalogue name maps to a fixed file name, for example medium-q5 to ggml-medium-q5_0.bin.
  // The message carries the full path, and nothing is logged.
  for (const auto& c : cases) {
    std::string log;
    const Status status = load_logged(c.name, 0, log);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Model '" + std::string(c.name) + "' not found at " +
                                    model_file(c.filename).string() + ". Download it first.");
    EXPECT_EQ(log, "");
  }
}

TEST_F(SpeechEngine, PassesOnTheModelsFolderError) {
  // A file where the data folder's parent should be makes the models folder impossible.
  write_file(root() / "xdg-data" / "quellvox", "not a folder");
  // The expected message comes from models_dir itself, so the load has to pass it on unchanged.
  const Result<std::filesystem::path> folder = config::models_dir();
  ASSERT_FALSE(folder.ok());
  const Status status = load_model("tiny", 0);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), folder.message());
}

TEST_F(SpeechEngine, LoadsAModelAndLogsBeforeAndAfter) {
  install(testing::model_a(), "ggml-medium-q5_0.bin");
  std::string log;
  // The device index 3 shows up only in the loading line.
  ASSERT_TRUE(load_logged("medium-q5", 3, log).ok());
  EXPECT_TRUE(is_model_loaded());
  const std::string loading = "quellvox_desktop::stt: Loading whisper model: medium-q5 from " +
                              model_file("ggml-medium-q5_0.bin").string() + " (gpu_device=3)";
  const std::string loaded = "quellvox_desktop::stt: Whisper model 'medium-q5' loaded successfully";
  EXPECT_THAT(log, HasSubstr(loading));
  EXPECT_THAT(log, HasSubstr(loaded));
  // The loading line must come before the success line.
  EXPECT_LT(log.find(loading), log.find(loaded));
}

TEST_F(SpeechEngine, BrokenFilesFailAndLeaveTheLoadedModelInUse) {
  const std::vector<float> samples = testing::read_samples("phrase-1s.f32");
  install(testing::word_model_a(), "ggml-tiny.bin");
  ASSERT_TRUE(load_model("tiny", 0).ok());
  const Result<TranscriptionResult> before = transcribe(samples, "en");
  ASSERT_TRUE(before.ok()) << before.message();

  // Each broken file is a prefix of a valid model, or junk. All of them fail with the same message
  // and log only the loading line.
  const std::string model = read_file(testing::word_model_a());
  const struct {
    const char* why;
    std::string content;
  } broken[] = {
      {"zero bytes", ""},
      {"magic only", model.substr(0, 4)},
      {"cut inside the hyper-parameters", model.substr(0, 30)},
      {"cut inside the vocabulary", model.substr(0, 200'000)},
      {"cut inside the tensors", model.substr(0, model.size() / 2)},
      {"one byte short", model.substr(0, model.size() - 1)},
      {"not a model", std::string(4096, 'x')},
  };
  for (const auto& file : broken) {
    write_file(model_file("ggml-base.bin"), file.content);
    std::string log;
    const Status status = load_logged("base", 0, log);
    ASSERT_FALSE(status.ok()) << file.why;
    EXPECT_EQ(status.message(), "Failed to load whisper model: InitError") << file.why;
    EXPECT_THAT(log, HasSubstr("Loading whisper model: base")) << file.why;
    EXPECT_THAT(log, Not(HasSubstr("loaded successfully"))) << file.why;
  }

  // After all those failed loads of base, tiny is still the loaded model and gives identical
  // output.
  EXPECT_TRUE(is_model_loaded());
  const Result<TranscriptionResult> after = transcribe(samples, "en");
  ASSERT_TRUE(after.ok()) << after.message();
  EXPECT_EQ(after->text, before->text);
  EXPECT_EQ(after->segments, before->segments);
}

TEST_F(SpeechEngine, ALoadReplacesThePreviousModel) {
  const std::vector<float> samples = testing::read_samples("phrase-1s.f32");
  install(testing::word_model_a(), "ggml-tiny.bin");
  install(testing::word_model_b(), "ggml-base.bin");

  ASSERT_TRUE(load_model("tiny", 0).ok());
  const Result<TranscriptionResult> with_a = transcribe(samples, "en");
  ASSERT_TRUE(load_model("base", 0).ok());
  const Result<TranscriptionResult> with_b = transcribe(samples, "en");
  ASSERT_TRUE(with_a.ok() && with_b.ok());
  // The two scripted models give different segments, which shows that the second load replaced the
  // first.
  EXPECT_NE(with_a->segments, with_b->segments);

  // Loading the same name again reads a fresh model from the file.
  install(testing::word_model_a(), "ggml-base.bin");
  // The same name loaded again after its file changed must reread the file, so the result matches
  // model A.
  ASSERT_TRUE(load_model("base", 0).ok());
  const Result<TranscriptionResult> again = transcribe(samples, "en");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->segments, with_a->segments);
}

TEST_F(SpeechEngine, DeviceIndexWithoutSuchDeviceRunsOnTheProcessor) {
  install(testing::quiet_model(), "ggml-tiny.bin");
  // Indices -1 and 99 name no device, yet the load succeeds and transcription works.
  for (std::int32_t device : {-1, 99}) EXPECT_TRUE(load_model("tiny", device).ok()) << device;
  EXPECT_TRUE(transcribe(testing::read_samples("phrase-1s.f32"), "en").ok());
}

}  // namespace
}  // namespace quellvox::stt
