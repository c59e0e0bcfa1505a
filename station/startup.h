// The program's entry and exit: start values, the main screen, the main
// loop and the shutdown.
#pragma once

#include <cstdint>

#include "station/options.h"

// Start-up, the main loop until the exit is confirmed, and the shutdown.
void StationMain(const StationOptions& options);
// Start-up up to and including the help screen at start; the tick is not
// yet installed. The ports --rx and --tx chose are taken after TONEKEY.CFG,
// so they win over it; with one device and no TONEKEY.CFG the station
// receives and transmits on that device (COM1, line CTS).
void StartUp(const StationOptions& options = StationOptions{});
// Installs the tick, starts the network keying if it was opened, and runs
// the main loop until quitRequested.
void RunStation();
void Shutdown();
// The transcript, when one was opened, takes the TEXT window's stream and
// the keyed characters from the tick from here on, and is written to its
// end on every ending that releases the machine. RunStation calls it.
void StartTranscriptOfStation();
// The receive windows follow the station's receiver (StartUp connects them).
void ListenToStationReceiver();
// The transcript no longer copies what the station receives.
void StopTranscriptCopy();

void DrawMainScreen();
void DrawStatusLine();
