/*
 * Checks a client's WebSocket frames byte by byte as a state machine. scan hands header bytes to
 * take_header_byte, which calls start_payload at the last header byte. Payload bytes then go one
 * at a time to take_payload_byte (control frames and text messages) or in runs (binary data),
 * until end_frame closes the frame and rearms for the next header. The open message, its size and
 * its UTF-8 validator survive control frames sent between fragments. Every check reports through
 * fail, which records the fault, and scan then passes nothing more.
 */
#include "server/websocket/client_frame_guard.h"

#include <algorithm>
#include <string_view>

namespace quellvox::server {
namespace {

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;

bool is_control(std::uint8_t opcode) { return opcode >= 0x8; }

bool is_known(std::uint8_t opcode) {
  return opcode == kContinuation || opcode == kText || opcode == kBinary || opcode == kClose || opcode == kPing ||
         opcode == kPong;
}

// The codes RFC 6455 (section 7.4) lets an endpoint put in a close frame.
bool is_allowed_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

}  // namespace

std::size_t ClientFrameGuard::scan(std::span<const std::uint8_t> bytes) {
  if (fault_ != FrameFault::None) return 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (header_needed_ > 0) {
      // Returning i leaves out the byte that revealed the fault, so the caller passes only the
      // bytes before it.
      if (!take_header_byte(bytes[i])) return i;
      ++i;
    } else if (is_control(opcode_) || text_message_) {
      if (!take_payload_byte(bytes[i])) return i;
      ++i;
    } else {
      // Binary payload needs no look at its bytes, only at where it ends.
      const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - i));
      // A binary frame may be longer than this call's bytes, so the run is capped at what is left
      // here, and later scan calls finish the frame.
      i += run;
      payload_seen_ += run;
      payload_left_ -= run;
      if (payload_left_ == 0) end_frame();  // ending binary data cannot fail
    }
  }
  return i;
}

bool ClientFrameGuard::take_header_byte(std::uint8_t byte) {
  header_[header_size_++] = byte;
  if (header_size_ == 1) {
    fin_ = (byte & 0x80) != 0;
    opcode_ = byte & 0x0F;
    if ((byte & 0x70) != 0) return fail(FrameFault::ReservedBits);
    if (!is_known(opcode_)) return fail(FrameFault::UnknownOpcode);
    if (is_control(opcode_) && !fin_) return fail(FrameFault::BadControlFrame);
    // A continuation needs an open message, and a new text or binary frame may not start inside
    // one; control frames may still come between fragments.
    if (opcode_ == kContinuation && !in_message_) return fail(FrameFault::BadFragmentation);
    if ((opcode_ == kText || opcode_ == kBinary) && in_message_) return fail(FrameFault::BadFragmentation);
    return true;
  }
  if (header_size_ == 2) {
    if ((byte & 0x80) == 0) return fail(FrameFault::Unmasked);
    const std::uint8_t length = byte & 0x7F;
    if (is_control(opcode_) && length > 125) return fail(FrameFault::BadControlFrame);
    // This is the full header length: 2 bytes, plus 2 or 8 for an extended length, plus the 4-byte
    // mask. A length byte of 126 gives 2+2+4 = 8, and 127 gives 14, the size of header_.
    header_needed_ = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
  }
  return header_size_ < header_needed_ || start_payload();
}

bool ClientFrameGuard::start_payload() {
  const std::uint8_t short_length = header_[1] & 0x7F;
  std::uint64_t length = short_length;
  std::size_t at = 2;
  if (short_length >= 126) {
    const std::size_t digits = short_length == 126 ? 2 : 8;
    length = 0;
    for (std::size_t k = 0; k < digits; ++k) length = (length << 8) | header_[at++];
    // The shortest form is required: 126 only for 126 and more, 127 only above 65535.
    if (length < (short_length == 126 ? 126u : 65536u)) return fail(FrameFault::NonCanonicalLength);
  }
  std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(at), 4, mask_.begin());
  header_size_ = 0;
  header_needed_ = 0;

  if (!is_control(opcode_)) {
    if (length > kMaxFramePayload) return fail(FrameFault::FrameTooLarge);
    // A text or binary frame starts a new message and resets its state; a continuation keeps the
    // text flag, size and validator, so a character may span fragments.
    if (opcode_ != kContinuation) {
      text_message_ = opcode_ == kText;
      message_size_ = 0;
      utf8_ = utf8::Validator{};
    }
    if (message_size_ + length > kMaxMessagePayload) return fail(FrameFault::MessageTooLarge);
    message_size_ += length;
    in_message_ = !fin_;
  }
  payload_left_ = length;
  payload_seen_ = 0;
  return length > 0 || end_frame();
}

bool ClientFrameGuard::take_payload_byte(std::uint8_t byte) {
  // The mask cycles by payload offset, which carries over between scan calls.
  const auto plain = static_cast<std::uint8_t>(byte ^ mask_[payload_seen_ % 4]);
  if (is_control(opcode_)) {
    control_payload_[payload_seen_] = plain;
  } else if (!utf8_.feed(plain)) {
    return fail(FrameFault::InvalidUtf8);
  }
  ++payload_seen_;
  --payload_left_;
  return payload_left_ > 0 || end_frame();
}

bool ClientFrameGuard::end_frame() {
  header_needed_ = 2;
  if (!is_control(opcode_)) {
    // Only the final fragment must end on a character boundary.
    if (fin_ && text_message_ && !utf8_.complete()) return fail(FrameFault::InvalidUtf8);
    if (fin_) text_message_ = false;
    return true;
  }
  if (opcode_ != kClose) return true;
  const std::string_view payload(reinterpret_cast<const char*>(control_payload_.data()), payload_seen_);
  // A one-byte payload cannot hold a code, but an empty one is allowed. Taking min with the size
  // keeps substr in range when the payload is empty.
  if (payload.size() == 1 || !utf8::is_valid(payload.substr(std::min<std::size_t>(payload.size(), 2)))) {
    return fail(FrameFault::InvalidClose);
  }
  const bool allowed =
      payload.empty() || is_allowed_close_code(static_cast<std::uint16_t>((control_payload_[0] << 8) | control_payload_[1]));
  const std::string_view answer = allowed ? payload : std::string_view("\x03\xEA" "Protocol violation");
  // A server's frame: final, unmasked, the payload length in one byte (at most 125).
  close_answer_ = {static_cast<char>(0x80 | kClose), static_cast<char>(answer.size())};
  close_answer_ += answer;
  // Ending with ClientClose stops the stream at the close frame's last byte and leaves
  // close_answer_ for the session to send.
  return fail(FrameFault::ClientClose);
}

bool ClientFrameGuard::fail(FrameFault fault) {
  fault_ = fault;
  return false;
}

}  // namespace quellvox::server
