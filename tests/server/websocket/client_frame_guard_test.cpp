/*
 * Tests ClientFrameGuard, which scans the bytes a WebSocket client sends, lets through the clean
 * prefix and records the first fault it finds. Each parameterised case is scanned whole and then
 * one byte at a time, and both must give the same count and fault, so the guard has to carry
 * partial headers and UTF-8 characters across scans. After a fault, the guard passes nothing more.
 * Separate tests check the close frame it answers with and the limit on a message that spans
 * fragments.
 */
#include "server/websocket/client_frame_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "server/websocket/client_frames.h"

namespace quellvox::server {
namespace {

using test::Frame;
using test::close_frame;
using test::concat;
using test::text_frame;
using test::Bytes;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct GuardCase {
  std::string name;
  Bytes stream;
  FrameFault fault;
  std::size_t passed;  // bytes let through: everything before the byte that reveals the fault
};

// Cases print as their names, which keeps the test list readable.
void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

std::vector<GuardCase> guard_cases() {
  const Bytes valid = concat({text_frame("hello"), Frame(0x2, std::string(10, 'x')).bytes(),
                              Frame(0x9, "ping").bytes(), Frame(0xA).bytes()});
  // A close frame with code 1000 and "bye" is 6 header bytes and 5 payload bytes. All of it except
  // its last byte passes, and the text frame behind it never does.
  const Bytes closing = concat({valid, close_frame(1000, "bye"), text_frame("after the close")});
  // A three-byte character is split across two fragments with a ping between them, and the stream
  // is still valid. The literal is split as "\xAC" "b" so that the hex escape does not swallow the
  // 'b'.
  const Bytes fragmented_text =
      concat({Frame(0x1, "a\xE2\x82").not_final().bytes(),
              Frame(0x9, "between fragments").bytes(),
              Frame(0x0, "\xAC" "b").bytes()});
  // Leaves a text message open, so a new text frame behind it is the fault. That frame's first
  // byte reveals the fault, and the whole of open_text passes.
  const Bytes open_text = Frame(0x1, "part").not_final().bytes();
  // A masked header is 2 bytes, then 2 or 8 extended length bytes, then a 4-byte key. Faults in
  // the first byte pass 0 bytes, and a missing mask bit passes 1. Length faults show only at the
  // last header byte: 2+2+4 gives 7 passed, and 2+8+4 gives 13. UTF-8 faults show at the first
  // byte that cannot continue: "ab\xC3" passes and 0x28 stops, which gives 6+3.
  return {
      {"valid_mix", valid, FrameFault::None, valid.size()},
      // A close frame ends the stream before its last byte: the session answers it.
      {"close_ends_the_stream", closing, FrameFault::ClientClose, valid.size() + 6 + 5 - 1},
      {"text_split_inside_a_character", fragmented_text, FrameFault::None, fragmented_text.size()},
      {"unmasked", Frame(0x1, "hi").unmasked().bytes(), FrameFault::Unmasked, 1},
      {"rsv1", Frame(0x1, "hi").reserved(0x40).bytes(), FrameFault::ReservedBits, 0},
      {"rsv3_on_ping", Frame(0x9).reserved(0x10).bytes(), FrameFault::ReservedBits, 0},
      {"opcode_3", Frame(0x3).bytes(), FrameFault::UnknownOpcode, 0},
      {"opcode_b", Frame(0xB).bytes(), FrameFault::UnknownOpcode, 0},
      {"fragmented_ping", Frame(0x9).not_final().bytes(), FrameFault::BadControlFrame, 0},
      {"ping_of_126_bytes", Frame(0x9, std::string(126, 'p')).bytes(),
       FrameFault::BadControlFrame, 1},
      {"continuation_without_message", Frame(0x0, "x").bytes(), FrameFault::BadFragmentation,
       0},
      {"new_message_inside_one", concat({open_text, text_frame("x")}), FrameFault::BadFragmentation, open_text.size()},
      {"length_126_form_for_100", Frame(0x2, std::string(100, 'x')).length_form(126).bytes(),
       FrameFault::NonCanonicalLength, 7},
      {"length_127_form_for_65535",
       Frame(0x2, std::string(65535, 'x')).length_form(127).bytes(),
       FrameFault::NonCanonicalLength, 13},
      {"frame_of_16_mib_plus_1", Frame(0x2).declared_length(16 * kMiB + 1).bytes(),
       FrameFault::FrameTooLarge, 13},
      {"header_of_16_mib_frame", Frame(0x2).declared_length(16 * kMiB).bytes(), FrameFault::None, 14},
      {"invalid_utf8", text_frame("ab\xC3\x28"), FrameFault::InvalidUtf8, 6 + 3},
      {"surrogate", text_frame("\xED\xA0\x80"), FrameFault::InvalidUtf8, 6 + 1},
      {"text_ends_inside_a_character", text_frame("ab\xE2\x82"), FrameFault::InvalidUtf8, 6 + 3},
      {"empty_final_fragment_ends_inside_a_character",
       concat({Frame(0x1, "\xE2").not_final().bytes(), Frame(0x0).bytes()}),
       FrameFault::InvalidUtf8, 7 + 5},
      {"binary_is_not_utf8_checked", Frame(0x2, "\xFF\xFE").bytes(), FrameFault::None, 8},
      {"close_of_one_byte", Frame(0x8, "\x03").bytes(), FrameFault::InvalidClose, 6},
      {"close_reason_not_utf8", close_frame(1000, "\xFF"), FrameFault::InvalidClose, 6 + 2},
      {"empty_close", Frame(0x8).bytes(), FrameFault::ClientClose, 5},
      {"nothing_after_a_fault", concat({Frame(0x3).bytes(), text_frame("x")}), FrameFault::UnknownOpcode, 0},
  };
}

class ClientFrameGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ClientFrameGuardTest, PassesTheCleanPrefixWholeAndInPieces) {
  const GuardCase& c = GetParam();
  ClientFrameGuard whole;
  EXPECT_EQ(whole.scan(c.stream), c.passed);
  EXPECT_EQ(whole.fault(), c.fault);
  // A faulted guard passes nothing more. A clean guard takes the stream again. For
  // header_of_16_mib_frame, those 14 bytes count as payload of the frame it declared.
  EXPECT_EQ(whole.scan(c.stream), c.fault == FrameFault::None ? c.stream.size() : 0u);

  // The same stream one byte at a time: headers and characters cut across reads.
  ClientFrameGuard pieces;
  std::size_t passed = 0;
  for (std::size_t i = 0; i < c.stream.size(); ++i) {
    // Each scan gets a one-byte span, so it returns 1 or 0.
    const std::size_t n = pieces.scan({c.stream.data() + i, 1});
    passed += n;
    // The first 0 marks the byte that revealed the fault, so the running sum must equal the count
    // from the whole-stream scan.
    if (n == 0) break;
  }
  EXPECT_EQ(passed, c.passed);
  EXPECT_EQ(pieces.fault(), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClientFrameGuardTest, ::testing::ValuesIn(guard_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ClientFrameGuard, CloseAnswerRepeatsAllowedCodesAndRefusesOthers) {
  // An unmasked server close frame with a 20-byte payload: code 1002 as 0x03 0xEA, followed by the
  // 18-character reason.
  const std::string violation = std::string("\x88\x14\x03\xEA", 4) + "Protocol violation";
  struct Case {
    std::uint16_t code;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {1000, true},  {1001, true},  {1002, true},  {1003, true},  {1007, true},  {1011, true},
      {1012, true},  {1013, true},  {3000, true},  {4999, true},  {0, false},    {999, false},
      {1004, false}, {1005, false}, {1006, false}, {1014, false}, {1015, false}, {1016, false},
      {2999, false}, {5000, false}, {65535, false},
  };
  for (const Case& c : cases) {
    ClientFrameGuard guard;
    const Bytes frame = close_frame(c.code, "reason");
    // As with any close, everything but its last byte passes.
    EXPECT_EQ(guard.scan(frame), frame.size() - 1) << c.code;
    EXPECT_EQ(guard.fault(), FrameFault::ClientClose) << c.code;
    // An allowed code comes back unmasked, with payload length 8: the 2 code bytes plus "reason".
    const std::string echo = std::string{'\x88', 8, static_cast<char>(c.code >> 8), static_cast<char>(c.code)} + "reason";
    EXPECT_EQ(guard.close_answer(), c.allowed ? echo : violation) << c.code;
  }
  ClientFrameGuard empty;
  (void)empty.scan(Frame(0x8).bytes());
  // An empty close is answered with an empty close.
  EXPECT_EQ(empty.close_answer(), std::string("\x88\x00", 2));
}

TEST(ClientFrameGuard, MessageLimitCountsAllFragments) {
  // Four fragments of 16 MiB make exactly 64 MiB; one more byte is over.
  const Bytes fragment = Frame(0x0, std::string(16 * kMiB, '\0')).not_final().bytes();
  // Rewriting byte 0 as 0x02 turns the continuation into a non-final binary frame that opens the
  // message. The fragments that follow continue it, giving 4 × 16 MiB = 64 MiB.
  Bytes first = fragment;
  first[0] = 0x02;  // binary, not final
  ClientFrameGuard guard;
  ASSERT_EQ(guard.scan(first), first.size());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(guard.scan(fragment), fragment.size());

  const Bytes last_empty = Frame(0x0).bytes();
  // The copy lets both endings start from the same 64 MiB state.
  ClientFrameGuard at_limit = guard;
  EXPECT_EQ(at_limit.scan(last_empty), last_empty.size());
  EXPECT_EQ(at_limit.fault(), FrameFault::None);

  const Bytes one_more = Frame(0x0, "x").bytes();
  // A one-byte fragment pushes the message past the limit. The fault shows at its last header
  // byte, so 5 of its 6 header bytes pass.
  EXPECT_EQ(guard.scan(one_more), 5u);
  EXPECT_EQ(guard.fault(), FrameFault::MessageTooLarge);
}

}  // namespace
}  // namespace quellvox::server
