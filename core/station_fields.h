// The station record's fields by name, for messages that say which field
// changed.
#pragma once

#include <cstddef>
#include <string>

// The field (an array's with its index, "rxElements[3]") that holds byte
// offset of StationState; empty for a byte between fields (padding).
std::string StationFieldAt(size_t offset);
// The bytes of all the fields named: the record's size less its padding.
size_t StationFieldBytes();
