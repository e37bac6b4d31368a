/*
 * Builds the bytes of client WebSocket frames for tests, masked and final by default, with chained
 * setters that each break one rule. bytes() writes the first byte and picks the shortest length
 * form unless one is forced. It then appends the fixed key and the payload XORed with it.
 * text_frame, close_frame and concat wrap the common cases.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quellvox::test {

using Bytes = std::vector<std::uint8_t>;

// Frame bytes as a WebSocket client puts them on the wire, with the means to get
// them wrong on purpose: Frame(0x1, "hi").unmasked().bytes().
class Frame {
 public:
  explicit Frame(std::uint8_t opcode, std::string_view payload = {}) : opcode_(opcode), payload_(payload) {}

  Frame& not_final() { fin_ = false; return *this; }
  Frame& unmasked() { masked_ = false; return *this; }
  Frame& reserved(std::uint8_t bits) { reserved_ = bits; return *this; }      // 0x40, 0x20, 0x10
  Frame& length_form(int form) { length_form_ = form; return *this; }        // 126 or 127
  Frame& declared_length(std::uint64_t n) { declared_ = n; return *this; }   // header only

  Bytes bytes() const {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>((fin_ ? 0x80 : 0) | reserved_ | opcode_));
    // A nonzero declared_ replaces the payload size, and bytes() then stops after the header. This
    // lets a test state a 16 MiB frame without building its payload.
    const std::uint64_t length = declared_ != 0 ? declared_ : payload_.size();
    int form = length_form_;
    // When no form is forced, the shortest one is used: 100 fits in 7 bits, 126 to 65535 take 2
    // bytes, and larger lengths take 8.
    if (form < 0) form = length < 126 ? 0 : length < 65536 ? 126 : 127;
    const std::uint8_t mask_bit = masked_ ? 0x80 : 0;
    if (form == 0) {
      out.push_back(static_cast<std::uint8_t>(mask_bit | length));
    } else {
      out.push_back(static_cast<std::uint8_t>(mask_bit | form));
      const int digits = form == 126 ? 2 : 8;
      // The extended length is written big-endian: 65535 in the 127 form is six 0x00 bytes
      // followed by 0xFF 0xFF.
      for (int i = digits - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    static constexpr std::uint8_t kKey[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked_) out.insert(out.end(), kKey, kKey + 4);
    if (declared_ != 0) return out;
    out.reserve(out.size() + payload_.size());
    for (std::size_t i = 0; i < payload_.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(payload_[i]);
      // Payload byte i is XORed with key byte i % 4.
      out.push_back(masked_ ? static_cast<std::uint8_t>(byte ^ kKey[i % 4]) : byte);
    }
    return out;
  }

 private:
  std::uint8_t opcode_;
  std::string payload_;
  bool fin_ = true;
  bool masked_ = true;
  std::uint8_t reserved_ = 0;
  int length_form_ = -1;
  std::uint64_t declared_ = 0;
};

inline Bytes text_frame(std::string_view text) { return Frame(0x1, text).bytes(); }

inline Bytes close_frame(std::uint16_t code, std::string_view reason = {}) {
  // The close code goes first, big-endian: 1000 becomes 0x03 0xE8.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  payload += reason;
  return Frame(0x8, payload).bytes();
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace quellvox::test
