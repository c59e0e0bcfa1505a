// The station record's fields by name, for messages that say which field
// changed.
#pragma once

#include <cstddef>
#include <span>
#include <string>

struct StationField {
  const char* name;
  size_t offset, size, elementSize, alignment;
};
// Every field, in the record's order.
std::span<const StationField> StationFields();

// The field (an array's with its index, "rxElements[3]") that holds byte
// offset of StationState; empty for a byte between fields (padding).
std::string StationFieldAt(size_t offset);
