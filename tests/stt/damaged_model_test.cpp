// Model files whose structure lies: each must be refused before whisper.cpp acts on
// it, while the model loaded before keeps transcribing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "stt/model_file_check.h"
#include "stt/speech_engine.h"
#include "stt/transcription.h"
#include "stt_fixture.h"

namespace quellvox::stt {
namespace {


// Byte offsets in a file written by make_test_whisper_model (80 mel bands).
constexpr std::size_t kHeaderField = 4;  // the hyper-parameters follow the magic
// Each hyper-parameter is a 32-bit field in a row after the vocabulary size at 4 and the audio
// context at 8; damages that have no constant of their own use kHeaderField or kHeaderField + 4.
constexpr std::size_t kAudioState = 12;
constexpr std::size_t kAudioHeads = 16;
constexpr std::size_t kAudioLayers = 20;
constexpr std::size_t kTextCtx = 24;
constexpr std::size_t kTextState = 28;
constexpr std::size_t kTextHeads = 32;
constexpr std::size_t kTextLayers = 36;
constexpr std::size_t kMels = 40;
constexpr std::size_t kFtype = 44;
constexpr std::size_t kFilterBands = 48;
constexpr std::size_t kFilterBins = 52;
// The token count follows the 13 header fields and the mel filter table of 80 × 201 four-byte
// floats: 56 + 64320 = 64376.
constexpr std::size_t kVocabularyCount = 56 + 80 * 201 * 4;
constexpr std::size_t kFirstTokenLength = kVocabularyCount + 4;

// Copies four bytes in host order; memcpy avoids an unaligned read from the string's buffer.
std::uint32_t field_at(const std::string& file, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// Truncates to 32 bits, so negative values land as their two's complement: -1 is written as
// 0xFFFFFFFF and -1500 as 2^32 - 1500.
void set_field(std::string& file, std::size_t offset, std::int64_t value) {
  const auto field = static_cast<std::uint32_t>(value);
  std::memcpy(file.data() + offset, &field, sizeof field);
}

// Where the first tensor record starts: after the vocabulary's length-prefixed tokens.
std::size_t first_tensor(const std::string& file) {
  // Each token is a four-byte length followed by that many bytes, so a one-byte token advances the
  // offset by 5.
  std::size_t offset = kVocabularyCount + 4;
  for (std::uint32_t i = 0, tokens = field_at(file, kVocabularyCount); i < tokens; ++i) {
    offset += 4 + field_at(file, offset);
  }
  return offset;
}

// More memory than any machine has: 1 EiB.
constexpr std::uint64_t kAnyMachine = std::uint64_t{1} << 60;

// Hyper-parameters that whisper.cpp can build a model of, but whose decoding state
// (attention scores of 23168 heads, self-attention caches of 2^31 - 1 layers over a text
// context of 41405) no machine holds. Nothing after the header needs to change: the
// check stops there.
std::string memory_bomb(std::string file) {
  // Both widths stay equal and 23168 heads divide them, so the shape checks listed in kDamages
  // pass and the memory estimate has to refuse the file.
  set_field(file, kAudioState, 23168);
  set_field(file, kTextState, 23168);
  set_field(file, kAudioHeads, 23168);
  set_field(file, kTextHeads, 23168);
  set_field(file, kTextLayers, 0x7fffffff);
  set_field(file, kTextCtx, 41405);
  return file;
}

// Plain log output lets LogCapture split lines into level, target and message.
class DamagedModel : public testing::ModelsFolder {
 protected:
  void SetUp() override {
    ModelsFolder::SetUp();
    testing::install_plain_log_output();
  }
};

struct Damage {
  const char* why;
  std::size_t offset;  // from the start of the file, or of the first tensor record
  // When true, offset is added to the first tensor's position, which first_tensor finds in each
  // file.
  bool in_tensor;
  // Signed and wider than a field, so negative damages and values up to 2^32 - 1 can be written.
  std::int64_t value;
};

// The first tensor record is encoder.positional_embedding: 2 dimensions, [64, 1500], f32.
constexpr std::size_t kDims = 0;
// After the dimension count, name length and type, there is one four-byte extent per dimension,
// then the name; kName is 20 only because this tensor has 2 dimensions.
constexpr std::size_t kNameLength = 4;
constexpr std::size_t kType = 8;
constexpr std::size_t kFirstExtent = 12;
constexpr std::size_t kSecondExtent = 16;
constexpr std::size_t kName = 20;

// Each entry is applied to a fresh copy of the intact model, so it is the only change in its file.
const Damage kDamages[] = {
    {"weight type field 77", kFtype, false, 77},
    {"weight type with no ggml type", kFtype, false, 4},
    {"negative weight type", kFtype, false, -1},
    {"audio state width 2^30", kAudioState, false, 1 << 30},
    {"audio state width differing from the text width", kAudioState, false, 128},
    {"text state width differing from the audio width", kTextState, false, 32},
    {"audio layer count 2^20", kAudioLayers, false, 1 << 20},
    {"no text layers", kTextLayers, false, 0},
    {"audio head count 0", kAudioHeads, false, 0},
    {"audio head count not dividing the width", kAudioHeads, false, 3},
    {"negative audio head count", kAudioHeads, false, -2},
    {"vocabulary size with no room for timestamps", kHeaderField, false, 51000},
    {"vocabulary size beyond the named languages", kHeaderField, false, 51900},
    {"audio context beyond a 30 s window", kHeaderField + 4, false, 3000},
    {"text context too short for the task tokens", kTextCtx, false, 4},
    {"text context whose logits overflow", kTextCtx, false, 1 << 20},
    {"mel band count with no filters for it", kMels, false, 128},
    {"fewer mel filters than bands", kFilterBands, false, 40},
    {"mel filter width not the spectrogram's", kFilterBins, false, 400},
    {"more tokens than the vocabulary", kVocabularyCount, false, 51866},
    {"negative token count", kVocabularyCount, false, -1},
    {"token length past the end", kFirstTokenLength, false, 0x7fffffff},
    {"tensor of unknown type", kType, true, 77},
    {"tensor of a removed type", kType, true, 4},
    {"tensor extent not the header's", kSecondExtent, true, 1 << 20},
    {"tensor stored in another type than whisper.cpp reads", kType, true, 1},
    {"tensor name whisper.cpp does not know", kName, true, 0x58585858},
    {"dimension count 5", kDims, true, 5},
    {"dimension count 0", kDims, true, 0},
    {"negative dimension count", kDims, true, -1},
    {"empty tensor name", kNameLength, true, 0},
    {"tensor name longer than ggml keeps", kNameLength, true, 1000},
    {"zero extent", kFirstExtent, true, 0},
    {"negative extent", kSecondExtent, true, -1500},
    {"extents whose element count overflows", kFirstExtent, true, 1 << 30},
};

TEST_F(DamagedModel, IsRefusedAndTheLoadedModelKeepsTranscribing) {
  const std::vector<float> samples = testing::read_samples("phrase-1s.f32");
  install(testing::model_a(), "ggml-tiny.bin");
  ASSERT_TRUE(load_model("tiny", 0).ok());
  const Result<TranscriptionResult> before = transcribe(samples, "en");
  ASSERT_TRUE(before.ok()) << before.message();

  const std::string model = read_file(testing::model_a());
  const std::size_t tensors = first_tensor(model);
  // These guard the record layout above; if the fixture model changes shape, the tensor damages
  // would hit other fields.
  ASSERT_EQ(field_at(model, tensors + kDims), 2u);
  ASSERT_EQ(field_at(model, tensors + kSecondExtent), 1500u);

  std::vector<std::pair<std::string, std::string>> files;
  for (const Damage& damage : kDamages) {
    std::string file = model;
    // Header damages use their absolute offset, and tensor damages are relative to the first
    // record.
    set_field(file, damage.offset + (damage.in_tensor ? tensors : 0), damage.value);
    files.emplace_back(damage.why, std::move(file));
  }
  // whisper.cpp takes a file without tensors for an empty model and runs it on
  // uninitialised weights.
  files.emplace_back("no tensors at all", model.substr(0, tensors));
  // Cuts 100 bytes from the last tensor's data, so the records are whole but the data runs short.
  files.emplace_back("tensor data past the end", model.substr(0, model.size() - 100));
  // The header of 20 bytes, the name, then 64 × 1500 f32 values: 384000 bytes of data.
  const std::size_t first_record = 20 + field_at(model, tensors + kNameLength) + 64 * 1500 * 4;
  // Drops the first record and keeps everything after it.
  files.emplace_back("a tensor missing", model.substr(0, tensors) + model.substr(tensors + first_record));
  // Appends a copy of the first record after all the others.
  files.emplace_back("a tensor twice", model + model.substr(tensors, first_record));
  // Twelve bytes hold the dimension count, name length and type, and nothing more.
  files.emplace_back("a tensor record cut off after its type", model + model.substr(tensors, 12));
  std::string widest = model;
  // 0x7ffffffe is 2^31 - 2; both widths still match each other.
  set_field(widest, kAudioState, 0x7ffffffe);
  set_field(widest, kTextState, 0x7ffffffe);
  files.emplace_back("both widths 2^31 - 2", std::move(widest));
  files.emplace_back("a decoding state beyond any machine's memory", memory_bomb(model));

  for (const auto& [why, file] : files) {
    // Refused by the check itself, before whisper.cpp reads anything.
    std::istringstream stream(file);
    // With 1 EiB of memory, only the memory bomb can fail for size; every other file must fail on
    // its structure.
    EXPECT_FALSE(check_model_file(stream, kAnyMachine).ok()) << why;
    write_file(model_file("ggml-base.bin"), file);
    const Status status = load_model("base", 0);
    ASSERT_FALSE(status.ok()) << why;
    // The caller sees the same message for every damage; only the log says why.
    EXPECT_EQ(status.message(), "Failed to load whisper model: InitError") << why;
    // A refused load must leave the previous model in place.
    EXPECT_TRUE(is_model_loaded()) << why;
  }

  const Result<TranscriptionResult> after = transcribe(samples, "en");
  ASSERT_TRUE(after.ok()) << after.message();
  // The same text and segments show that the tiny model loaded first is still the one in use.
  EXPECT_EQ(after->text, before->text);
  EXPECT_EQ(after->segments, before->segments);
}

TEST_F(DamagedModel, AQuantisationVersionInTheWeightTypeStillLoads) {
  std::string file = read_file(testing::model_a());
  // Adds 1000 to the stored weight type (1 becomes 1001, for example), and the check must still
  // accept it as a known type with a quantisation version.
  set_field(file, kFtype, 1000 + field_at(file, kFtype));
  write_file(model_file("ggml-base.bin"), file);
  ASSERT_TRUE(load_model("base", 0).ok());
  EXPECT_TRUE(transcribe(testing::read_samples("phrase-1s.f32"), "en").ok());
}

// The state estimate is bound by the memory it is given, not by the file's size: the
// real models' state is many times their file (tiny's some 300 MB for a 32 MB q5_1 file).
TEST_F(DamagedModel, CheckRefusesOnlyADecodingStateBeyondTheMemory) {
  // The int 1 << 20 converts to 64 bits here, so 512 * kMiB does not overflow.
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* why;
    std::string file;
    std::uint64_t memory;
    bool fits;
  };
  const std::string tiny = read_file(testing::tiny_q5_1_model());
  const std::string small = read_file(testing::small_shaped_model());
  // Each pair of memories brackets one model's estimate: tiny-shaped needs between 256 and 512
  // MiB, and small-shaped between 128 and 256 MiB.
  const Case cases[] = {
      {"tiny-shaped q5_1 in 512 MiB", tiny, 512 * kMiB, true},
      {"tiny-shaped q5_1 in 256 MiB", tiny, 256 * kMiB, false},
      {"small-shaped in 256 MiB", small, 256 * kMiB, true},
      {"small-shaped in 128 MiB", small, 128 * kMiB, false},
      {"a memory bomb in 1 EiB", memory_bomb(small), kAnyMachine, false},
  };
  for (const Case& c : cases) {
    std::istringstream stream(c.file);
    const Status checked = check_model_file(stream, c.memory);
    EXPECT_EQ(checked.ok(), c.fits) << c.why << ": " << (checked.ok() ? "" : checked.message());
    if (!checked.ok()) {
      // MatchesRegex must match the whole message, so any extra text would fail.
      EXPECT_THAT(checked.message(), ::testing::MatchesRegex("the hyper-parameters need [0-9]+ bytes of decoding "
                                                             "state, more than the [0-9]+ bytes of memory"))
          << c.why;
    }
  }
}

TEST_F(DamagedModel, RealModelShapesLoadAndARefusalIsLoggedWithItsReason) {
  // Collects the log lines written while it lives, including those from the loads below.
  const testing::LogCapture log;
  install(testing::tiny_q5_1_model(), "ggml-tiny.bin");
  install(testing::small_shaped_model(), "ggml-small.bin");
  // The loads of real model shapes must pass the memory check and log no warning.
  EXPECT_TRUE(load_model("tiny", 0).ok());
  EXPECT_TRUE(load_model("small", 0).ok());

  write_file(model_file("ggml-base.bin"), memory_bomb(read_file(testing::small_shaped_model())));
  EXPECT_EQ(load_model("base", 0).message(), "Failed to load whisper model: InitError");
  std::vector<std::string> warnings;
  for (const testing::LoggedLine& line : log.lines()) {
    // Keeps only warnings, in the form "target: message", so the match can check both.
    if (line.level == "WARN") warnings.push_back(line.target + ": " + line.message);
  }
  // Exactly one element: the two successful loads above added no warning.
  EXPECT_THAT(warnings, ::testing::ElementsAre(::testing::MatchesRegex(
                            "quellvox_desktop::stt: Rejected model file .*/ggml-base.bin: the hyper-parameters need "
                            "[0-9]+ bytes of decoding state, more than the [0-9]+ bytes of memory")));
}

}  // namespace
}  // namespace quellvox::stt
