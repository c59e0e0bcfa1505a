// Buffer files (*.BUF, the transmit buffers F1..F8) and macro files (*.MAC,
// macro slots 4..15): their lists, menus and loaders, and the buffer boxes
// and slot labels on the main screen.
#pragma once

#include "core/station_state.h"

// The lists of buffer and macro files in the current directory: at most
// twenty each, in name order, leaving out hidden files and names that a
// line of the configuration file could not carry (a CR, LF or Ctrl-Z in
// them).
void ListBufferFiles();
void ListMacroFiles();
// The Alt-B and Alt-M menus.
void BufferFileMenu();
void MacroFileMenu();
// Where a file's name came from. A name from the listing (the menus) is the
// directory's own spelling, and only the file of exactly that name is
// read: of A.BUF and a.buf the one chosen is the one loaded. A name from
// the configuration file reads the file of exactly that name, or when there
// is none, one whose name matches it without regard to case.
enum class FileNameFrom : uint8_t { ConfigFile, Listing };
// Reads the file (files/buffer_parse.h gives the formats) into the
// buffers, or macro slots 4..15, and redraws the boxes, or labels. A file
// that is not there leaves the texts as they are.
void LoadBufferFile(const BoundedText<12>& name, FileNameFrom from = FileNameFrom::ConfigFile);
void LoadMacroFile(const BoundedText<12>& name, FileNameFrom from = FileNameFrom::ConfigFile);
// The slot labels on row 22: white for a slot holding text when show is
// true, dark grey otherwise; the greeting's "F" always white.
void DrawMacroLabels(bool show);
// The buffer boxes on rows 19..21: all eight dark when show is false;
// boxes 1..bufferCount when true, green for a buffer holding text.
void DrawBufferBoxes(bool show);
