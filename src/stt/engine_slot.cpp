#include "stt/engine_slot.h"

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

}  // namespace quellvox::stt
