/*
 * Exposes FrameFault values as boost::system error codes through one private category that names
 * each fault. The enum value is the code's int value. is_frame_fault tells these errors from
 * others by comparing categories.
 */
#include "server/websocket/frame_fault_error.h"

#include <string>

namespace quellvox::server {
namespace {

class FrameFaultCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "websocket client frame"; }

  std::string message(int value) const override {
    switch (static_cast<FrameFault>(value)) {
      case FrameFault::None: return "no fault";
      case FrameFault::FrameTooLarge: return "frame payload too large";
      case FrameFault::MessageTooLarge: return "message too large";
      case FrameFault::Unmasked: return "unmasked frame";
      case FrameFault::ReservedBits: return "reserved bits set";
      case FrameFault::UnknownOpcode: return "unknown opcode";
      case FrameFault::BadControlFrame: return "fragmented or oversized control frame";
      case FrameFault::BadFragmentation: return "unexpected continuation or data frame";
      case FrameFault::NonCanonicalLength: return "payload length not in its shortest form";
      case FrameFault::InvalidUtf8: return "text message is not valid UTF-8";
      case FrameFault::InvalidClose: return "malformed close frame";
      case FrameFault::ClientClose: return "close frame received";
    }
    // Reached for an int that matches no enumerator.
    return "unknown frame fault";
  }
};

const FrameFaultCategory& frame_fault_category() {
  // A single function-local instance, so every code made here shares one category object, and the
  // comparison in is_frame_fault matches them.
  static const FrameFaultCategory category;
  return category;
}

}  // namespace

boost::system::error_code make_error_code(FrameFault fault) {
  // FrameFault::None becomes value 0 in this category.
  return {static_cast<int>(fault), frame_fault_category()};
}

bool is_frame_fault(const boost::system::error_code& error) { return error.category() == frame_fault_category(); }

}  // namespace quellvox::server
