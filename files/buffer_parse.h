// Buffer files (*.BUF) and macro files (*.MAC) as bytes: the texts they
// hold. No I/O and no drawing; files/buffer_files.cc finds and reads the
// files and puts the texts into the station.
//
// Buffer file: "!n" (n = 1..8) selects buffer n for the lines that follow;
// any other line starting "!" is ignored, "#" starts a comment, and every
// other line is appended to the selected buffer as it stands (lines before
// the first selection fill nothing). Lines are taken up to 255 characters.
//
// Macro file: every line not starting "!", "#" or "(" fills the next slot
// from 4 on, until slot 15 is filled; lines are taken up to 45 characters.
// The first line is taken before the end is tested, so an empty file gives
// one empty line, which takes slot 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/station_state.h"

struct BufferFileContents {
  BoundedText<255> buffers[9];  // [1..8]
  uint8_t bufferCount = 0;      // the highest buffer selected; 0 when none
};

struct MacroFileContents {
  BoundedText<45> slots[16];  // [4..15] from the file; 1..3 stay empty
  uint8_t macroCount = 3;     // the last slot filled; 3 when none
};

BufferFileContents ParseBufferFile(const uint8_t* data, size_t size);
MacroFileContents ParseMacroFile(const uint8_t* data, size_t size);
