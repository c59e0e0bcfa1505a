// The station record's fields by name: which field a byte of the record
// belongs to, for the messages of the tick's check.
#include "core/station_fields.h"

#include <cstddef>
#include <span>
#include <type_traits>

#include "core/station_state.h"

namespace {

// Builds a compile-time table of the name, place and size of the fields of StationState, and
// searches it to turn a byte offset into a field name. The table is kept by hand: a field added to
// the record needs its own FIELD line, in the same order, or its bytes are taken for padding.
// remove_extent strips one array dimension, so a field that is no array has an element size equal
// to its size.
#define FIELD(f)                                                                                        \
  StationField {                                                                                        \
    #f, offsetof(StationState, f), sizeof(StationState::f),                                             \
        sizeof(std::remove_extent_t<decltype(StationState::f)>), alignof(decltype(StationState::f)) \
  }

// In the record's order.
constexpr StationField fields[] = {
    FIELD(rxPort),
    FIELD(rxLine),
    FIELD(rxLineName),
    FIELD(txPort),
    FIELD(operatingMode),
    FIELD(quitRequested),
    FIELD(testMode),
    FIELD(txQueue),
    FIELD(txSpeed),
    FIELD(dotTicks),
    FIELD(dashTicks),
    FIELD(elementGapTicks),
    FIELD(letterGapTicks),
    FIELD(txElementTicks),
    FIELD(txElementStep),
    FIELD(txEchoCount),
    FIELD(txEcho),
    FIELD(txNetworkHeld),
    FIELD(txOpenedByNetwork),
    FIELD(txWindowCovered),
    FIELD(txSpeedShown),
    FIELD(keyLineBits),
    FIELD(pttOnRts),
    FIELD(pttLeadTicks),
    FIELD(pttTailTicks),
    FIELD(maxKeyDownTicks),
    FIELD(networkLeadTicks),
    FIELD(pttRequested),
    FIELD(pttPort),
    FIELD(sidetoneHertz),
    FIELD(sidetoneVolume),
    FIELD(keyerWeight),
    FIELD(keyDownLimitHit),
    FIELD(testDtrPort),
    FIELD(testDtrSince),
    FIELD(testDtrLimitHit),
    FIELD(configDirty),
    FIELD(bufferFileName),
    FIELD(macroFileName),
    FIELD(bufferFileList),
    FIELD(macroFileList),
    FIELD(bufferFileCount),
    FIELD(macroFileCount),
    FIELD(bufferMenuChoice),
    FIELD(macroMenuChoice),
    FIELD(buffers),
    FIELD(bufferCount),
    FIELD(macroSlots),
    FIELD(macroCount),
    FIELD(hisCall),
    FIELD(hisRst),
    FIELD(hisName),
    FIELD(callEnteredAt),
    FIELD(editCursor),
    FIELD(insertMode),
    FIELD(mousePresent),
    FIELD(viewOpen),
    FIELD(mouseX),
    FIELD(mouseY),
    FIELD(mouseButtons),
};

#undef FIELD

}  // namespace

// The table has static storage, so the span stays valid as long as the program runs.
std::span<const StationField> StationFields() { return fields; }

std::string StationFieldAt(size_t offset) {
  for (const StationField& field : fields) {
    // The end is exclusive: the byte just after a field belongs to the next one or to padding.
    if (offset < field.offset || offset >= field.offset + field.size) continue;
    std::string name = field.name;
    // Only arrays get an index. A BoundedText is a struct, so a byte within txQueue gives plain
    // "txQueue"; byte 600 of buffers, whose elements take 256 bytes, gives 600 / 256 = 2,
    // "buffers[2]".
    if (field.elementSize < field.size) name += "[" + std::to_string((offset - field.offset) / field.elementSize) + "]";
    return name;
  }
  // Reached for padding and also for an offset past the record's end.
  return {};
}
