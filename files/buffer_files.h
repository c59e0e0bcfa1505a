// Buffer files (*.BUF, the transmit buffers F1..F8) and macro files (*.MAC,
// macro slots 4..15): their lists, menus and loaders, and the buffer boxes
// and slot labels on the main screen.
#pragma once

#include "core/station_state.h"

// The lists of buffer and macro files in the current directory.
void ListBufferFiles();
void ListMacroFiles();
// The Alt-B and Alt-M menus.
void BufferFileMenu();
void MacroFileMenu();
void LoadBufferFile(const BoundedText<12>& name);
void LoadMacroFile(const BoundedText<12>& name);
// The slot labels on row 22: white for a slot holding text when show is
// true, dark grey otherwise; the greeting's "F" always white.
void DrawMacroLabels(bool show);
// The buffer boxes on rows 19..21: all eight dark when show is false;
// boxes 1..bufferCount when true, green for a buffer holding text.
void DrawBufferBoxes(bool show);
