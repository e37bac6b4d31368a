#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/utf8.h"

namespace quellvox::server {

// What the guard found wrong with the frames a client sent.
enum class FrameFault {
  None,
  FrameTooLarge,        // a frame payload over kMaxFramePayload
  MessageTooLarge,      // the fragments of one message over kMaxMessagePayload together
  Unmasked,
  ReservedBits,
  UnknownOpcode,
  BadControlFrame,      // fragmented, or a payload over 125 bytes
  BadFragmentation,     // a continuation with no message open, or a new message inside one
  NonCanonicalLength,
  InvalidUtf8,          // in a text message
  InvalidClose,         // a one-byte close payload, or a reason that is not UTF-8
  ClientClose,          // a well-formed close frame: not a fault, but the stream ends there too
};

// Watches the bytes a WebSocket client sends, ahead of the protocol layer, and stops
// the stream at the first violation. Every fault is detected no later than the byte at
// which the protocol layer would see it (the last header byte, the last byte of a close
// frame, the first byte that breaks UTF-8), so the layer only ever receives a clean
// prefix and never answers a violation with a close frame of its own: a faulty client
// gets no close frame, only the end of the connection.
//
// A well-formed close frame stops the stream the same way, so that the session, not the
// protocol layer, writes the answer (close_answer): the layer would answer with the
// client's code alone, 1000 for a close without a code, and 1002 without a reason for a
// code RFC 6455 forbids.
class ClientFrameGuard {
 public:
  static constexpr std::uint64_t kMaxFramePayload = 16 * 1024 * 1024;
  static constexpr std::uint64_t kMaxMessagePayload = 64 * 1024 * 1024;

  // Scans the next bytes of the stream. Returns how many of them may be passed on:
  // all of them, or, once a fault is found, those before the byte that revealed it.
  // After a fault nothing more passes.
  std::size_t scan(std::span<const std::uint8_t> bytes);

  FrameFault fault() const { return fault_; }

  // After ClientClose: the server's answering close frame. It repeats the client's code
  // and reason (no payload when the client sent none); a code that RFC 6455 does not let
  // an endpoint send gets 1002 with the reason "Protocol violation".
  const std::string& close_answer() const { return close_answer_; }

 private:
  bool take_header_byte(std::uint8_t byte);
  bool start_payload();
  bool take_payload_byte(std::uint8_t byte);
  bool end_frame();
  bool fail(FrameFault fault);

  FrameFault fault_ = FrameFault::None;

  // The header being read.
  std::array<std::uint8_t, 14> header_{};
  std::size_t header_size_ = 0;
  std::size_t header_needed_ = 2;

  // The frame whose payload is being read.
  std::uint8_t opcode_ = 0;
  bool fin_ = false;
  std::array<std::uint8_t, 4> mask_{};
  std::uint64_t payload_left_ = 0;
  std::uint64_t payload_seen_ = 0;
  std::array<std::uint8_t, 125> control_payload_{};

  // The data message the frames belong to.
  bool in_message_ = false;
  bool text_message_ = false;
  std::uint64_t message_size_ = 0;
  utf8::Validator utf8_;

  std::string close_answer_;
};

}  // namespace quellvox::server
