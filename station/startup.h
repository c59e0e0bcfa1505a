// The program's entry and exit: start values, the main screen, the main
// loop and the shutdown, with the box and cursor services the main screen
// and the dialogs use.
#pragma once

#include <cstdint>

// Start-up, the main loop until the exit is confirmed, and the shutdown.
void StationMain();
// Start-up up to and including the help screen at start; the tick is not
// yet installed.
void StartUp();
// Installs the tick and runs the main loop until quitRequested.
void RunStation();
void Shutdown();

void DrawMainScreen();
void DrawStatusLine();
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);
void CursorOff();
void CursorOn();
