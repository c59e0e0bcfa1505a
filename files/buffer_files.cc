// Buffer and macro files, their menus, and their indicators on the main
// screen.
//
// Buffer file: "!n" (n = 1..8) selects buffer n for the lines that follow;
// any other line starting "!" is ignored, "#" starts a comment, and every
// other line is appended to the selected buffer as it stands. Macro file:
// every line not starting "!", "#" or "(" fills the next slot from 4 on.
#include "files/buffer_files.h"

#include <string>
#include <vector>

#include "core/screen.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "tui/popup.h"

constexpr int FileListSize = 20;

// The lists hold at most twenty names, the most a menu can show (rows 2 to
// 23); further files, in name order, are left out.
static void ListFiles(const char* extension, BoundedText<12>* list, uint8_t& count) {
  for (int i = 1; i <= FileListSize; i++) list[i].Clear();
  std::vector<std::string> names = FindFiles(extension, 12);
  count = 0;
  for (const std::string& name : names) {
    if (count == FileListSize) break;
    count++;
    list[count].Assign(name.c_str());
  }
}

void ListBufferFiles() { ListFiles(".BUF", station.bufferFileList, station.bufferFileCount); }
void ListMacroFiles() { ListFiles(".MAC", station.macroFileList, station.macroFileCount); }

static std::string NameOf(const BoundedText<12>& name) {
  return std::string(reinterpret_cast<const char*>(name.chars), name.length);
}

void LoadBufferFile(const BoundedText<12>& name) {
  station.bufferCount = 0;
  std::string found = FindFile(NameOf(name).c_str());
  if (found.empty()) return;
  for (int i = 1; i <= 8; i++) station.buffers[i].Clear();
  int selected = 0;
  TextFile* file = OpenTextFile(found);
  uint8_t line[255];
  while (!EndOfFile(file)) {
    int length = ReadLine(file, line, 255);
    if (length > 0 && line[0] == '!') {
      if (length > 1 && line[1] >= '1' && line[1] <= '8') {
        selected = line[1] - '0';
        if (selected > station.bufferCount) station.bufferCount = static_cast<uint8_t>(selected);
      }
    } else if (length > 0 && line[0] == '#') {
    } else if (selected > 0) {
      station.buffers[selected].Append(line, length);
    }
  }
  CloseTextFile(file);
  DrawBufferBoxes(true);
}

void LoadMacroFile(const BoundedText<12>& name) {
  station.macroCount = 3;
  std::string found = FindFile(NameOf(name).c_str());
  if (!found.empty()) {
    for (int i = 4; i <= 15; i++) station.macroSlots[i].Clear();
    TextFile* file = OpenTextFile(found);
    uint8_t line[45];
    // The first line is read before the end is tested: an empty file gives
    // one empty line, which takes slot 4.
    do {
      int length = ReadLine(file, line, 45);
      if (length > 0 && (line[0] == '!' || line[0] == '#' || line[0] == '(')) continue;
      station.macroCount++;
      station.macroSlots[station.macroCount].Assign(line, length);
    } while (!EndOfFile(file) && station.macroCount != 15);
    CloseTextFile(file);
  }
  DrawMacroLabels(true);
}

static void FileMenu(const char* title, const char* none, BoundedText<12>* list, uint8_t count, uint8_t& choice,
                     BoundedText<12>& fileName, void (*load)(const BoundedText<12>&), int fieldRow) {
  station.configDirty = true;
  station.operatingMode = ModeIdle;
  if (count == 0) {
    MessageBox(none);
  } else {
    TextBackground(0);
    OpenPopup(50, 2, 74, count + 3, title, 14, 15);
    ClrScr();
    char hotKeys[FileListSize + 1] = {};
    for (int k = 1; k <= count; k++) {
      hotKeys[k - 1] = static_cast<char>('A' + k - 1);
      GotoXY(6, k);
      WriteChar(static_cast<uint8_t>(hotKeys[k - 1]));
      WriteText(".  ");
      WriteText(list[k]);
    }
    choice = static_cast<uint8_t>(MenuChoose(5, 1, 22, static_cast<int8_t>(count), static_cast<int8_t>(choice), 0x40, hotKeys));
    ClosePopup();
    fileName.Assign(list[choice + 1]);
    load(fileName);
  }
  CursorOff();
  Window(66, fieldRow, 79, fieldRow);
  ClrScr();
  TextColor(15);
  WriteText(fileName);
  station.operatingMode = ModeReceive;
}

void BufferFileMenu() {
  FileMenu(" BUFFER FILES ", "No buffer file available", station.bufferFileList, station.bufferFileCount,
           station.bufferMenuChoice, station.bufferFileName, LoadBufferFile, 20);
}

void MacroFileMenu() {
  FileMenu(" MACRO FILES ", "No macro file available", station.macroFileList, station.macroFileCount,
           station.macroMenuChoice, station.macroFileName, LoadMacroFile, 21);
}

void DrawMacroLabels(bool show) {
  Window(1, 22, 79, 22);
  if (!show) ClrScr();
  for (int i = 1; i <= 15; i++) {
    TextColor(show && !station.macroSlots[i].Empty() ? 15 : 8);
    GotoXY(3 * i - 1, 1);
    WriteChar(static_cast<uint8_t>(slotLabels[i - 1]));
  }
  TextColor(15);
  GotoXY(47, 1);
  WriteChar('F');
}

void DrawBufferBoxes(bool show) {
  Window(1, 19, 49, 21);
  ClrScr();
  int n = show ? station.bufferCount : 8;
  for (int i = 1; i <= n; i++) {
    uint8_t colour = !station.buffers[i].Empty() ? 10 : 8;
    DrawBox(static_cast<int16_t>(6 * i - 5), 1, static_cast<int16_t>(6 * i), 3, colour);
    GotoXY(6 * i - 3, 2);
    WriteChar('F');
    WriteNumber(i, 1);
  }
  Window(1, 1, 80, 25);
  if (!show) station.bufferCount = 0;
}
