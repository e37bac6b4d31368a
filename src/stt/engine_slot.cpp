#include "stt/engine_slot.h"

#include <exception>

namespace quellvox::stt {

namespace {

// Storage whose destructor leaves the slot alone: the slot outlives every other global.
union SlotStorage {
  constexpr SlotStorage() : slot() {}
  ~SlotStorage() {}
  EngineSlot slot;
};

constinit SlotStorage slot_storage;

}  // namespace

constinit EngineSlot& WHISPER_CONTEXT = slot_storage.slot;

EngineLock::EngineLock(EngineSlot& slot)
    : slot_(slot), lock_(slot.lock), exceptions_at_entry_(std::uncaught_exceptions()) {}

EngineLock::~EngineLock() {
  if (std::uncaught_exceptions() > exceptions_at_entry_) slot_.poisoned = true;
}

}  // namespace quellvox::stt
