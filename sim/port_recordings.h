// The recordings that simulated ports play: sim:line=FILE reads FILE in the
// recording format, sim:demo plays the demo contact.
#pragma once

// Simulated ports opened from now on play recordings; without this call,
// a port that names one is refused.
void UseRecordingsForSimulatedPorts();
