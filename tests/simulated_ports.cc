// The tests' simulated ports play recordings (sim:line=FILE, sim:demo), as
// the program's do: installed once, before any test opens a port.
#include "sim/port_recordings.h"

namespace {

const bool installed = (UseRecordingsForSimulatedPorts(), true);

}  // namespace
