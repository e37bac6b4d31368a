// transcribe while whisper.cpp's worker threads cannot start: this test's own process in a
// task-limit group whose limit is reached, then lifted.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt_fixture.h"
#include "support/pids_group.h"

namespace quellvox::stt {
namespace {

// The workers whisper.cpp starts beside the calling thread: n_threads, min(4, the hardware
// threads), less one.
std::size_t whisper_workers() { return std::min(4u, std::thread::hardware_concurrency()) - 1; }

class TranscriptionShortage : public testing::ModelsFolder {
 protected:
  void SetUp() override {
    ModelsFolder::SetUp();
    ASSERT_TRUE(group_.made().ok()) << group_.made().message();
    install(testing::word_model_a(), "ggml-tiny.bin");
    ASSERT_TRUE(load_model("tiny", 0).ok());
    // ggml's OpenMP team stays with this thread from the first run on, so that later only
    // whisper.cpp's own workers need new tasks.
    ASSERT_TRUE(transcribe(phrase_, "en").ok());
    const Status added = group_.add(::getpid());
    ASSERT_TRUE(added.ok()) << added.message();
  }

  const std::vector<Segment> kWord{Segment{0, 100, "miroka"}};
  const std::vector<float> phrase_ = testing::read_samples("phrase-1s.f32");
  testing::PidsGroup group_;
};

TEST_F(TranscriptionShortage, ARunWhoseWorkersCannotStartFailsAloneAndTheNextRunWorks) {
  // None to spare: no worker starts. One or two: some start before one is refused, and
  // those must be joined before the failure goes on.
  for (const std::size_t spare : {0u, 1u, 2u}) {
    if (spare >= whisper_workers()) break;  // all workers would start
    SCOPED_TRACE(std::to_string(spare) + " tasks to spare");
    const Status limited = group_.leave_spare(spare);
    ASSERT_TRUE(limited.ok()) << limited.message();
    const Result<TranscriptionResult> starved = transcribe(phrase_, "en");
    ASSERT_TRUE(group_.lift().ok());
    ASSERT_FALSE(starved.ok());
    EXPECT_EQ(starved.message(), "Whisper inference failed: Resource temporarily unavailable (os error 11)");

    const Result<TranscriptionResult> next = transcribe(phrase_, "en");
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(next->segments, kWord);
    EXPECT_TRUE(is_model_loaded());
  }
}

}  // namespace
}  // namespace quellvox::stt
