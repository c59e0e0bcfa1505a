// Buffer and macro files: finding and reading them, their menus, and their
// indicators on the main screen. The formats are in files/buffer_parse.h.
#include "files/buffer_files.h"

#include <string>
#include <vector>

#include "core/layout.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "files/buffer_parse.h"
#include "platform/platform.h"
#include "tui/popup.h"

constexpr int FileListSize = 20;

// A name the configuration file cannot carry: it is written as one line,
// and a CR, an LF or a Ctrl-Z in it would end that line (or the file) when
// it is read back.
static bool BreaksAConfigLine(const std::string& name) {
  return name.find_first_of("\r\n\x1A") != std::string::npos;
}

// The lists hold at most twenty names, the most a menu can show (rows 2 to
// 23); further files, in name order, are left out.
static void ListFiles(const char* extension, BoundedText<12>* list, uint8_t& count) {
  for (int i = 1; i <= FileListSize; i++) list[i].Clear();
  std::vector<std::string> names = FindFiles(extension, 12);
  count = 0;
  for (const std::string& name : names) {
    if (count == FileListSize) break;
    if (BreaksAConfigLine(name)) continue;
    count++;
    list[count].Assign(name.c_str());
  }
}

void ListBufferFiles() { ListFiles(".BUF", station.bufferFileList, station.bufferFileCount); }
void ListMacroFiles() { ListFiles(".MAC", station.macroFileList, station.macroFileCount); }

// The file to read for name, or empty when it is not there.
static std::string FileFor(const BoundedText<12>& name, FileNameFrom from) {
  std::string text(reinterpret_cast<const char*>(name.chars), name.length);
  return from == FileNameFrom::Listing ? FindFileExactly(text) : FindFile(text);
}

void LoadBufferFile(const BoundedText<12>& name, FileNameFrom from) {
  station.bufferCount = 0;
  std::string found = FileFor(name, from);
  if (found.empty()) return;
  std::vector<uint8_t> bytes = ReadTextFile(found);
  BufferFileContents contents = ParseBufferFile(bytes.data(), bytes.size());
  for (int i = 1; i <= 8; i++) station.buffers[i].Assign(contents.buffers[i]);
  station.bufferCount = contents.bufferCount;
  DrawBufferBoxes(true);
}

void LoadMacroFile(const BoundedText<12>& name, FileNameFrom from) {
  station.macroCount = 3;
  std::string found = FileFor(name, from);
  if (!found.empty()) {
    std::vector<uint8_t> bytes = ReadTextFile(found);
    MacroFileContents contents = ParseMacroFile(bytes.data(), bytes.size());
    for (int i = 4; i <= 15; i++) station.macroSlots[i].Assign(contents.slots[i]);
    station.macroCount = contents.macroCount;
  }
  DrawMacroLabels(true);
}

static void FileMenu(const char* title, const char* none, BoundedText<12>* list, uint8_t count, uint8_t& choice,
                     BoundedText<12>& fileName, void (*load)(const BoundedText<12>&, FileNameFrom),
                     int fieldRow) {
  station.configDirty = true;
  ScopedMode dialog(ModeIdle);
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
    load(fileName, FileNameFrom::Listing);
  }
  CursorOff();
  Window(FileNameColumn, fieldRow, FileNameEnd, fieldRow);
  ClrScr();
  TextColor(15);
  WriteText(fileName);
}

void BufferFileMenu() {
  FileMenu(" BUFFER FILES ", "No buffer file available", station.bufferFileList, station.bufferFileCount,
           station.bufferMenuChoice, station.bufferFileName, LoadBufferFile, BufferFileRow);
}

void MacroFileMenu() {
  FileMenu(" MACRO FILES ", "No macro file available", station.macroFileList, station.macroFileCount,
           station.macroMenuChoice, station.macroFileName, LoadMacroFile, MacroFileRow);
}

void DrawMacroLabels(bool show) {
  Window(1, MacroLabelRow, 79, MacroLabelRow);
  if (!show) ClrScr();
  for (int i = 1; i <= 15; i++) {
    TextColor(show && !station.macroSlots[i].Empty() ? 15 : 8);
    GotoXY(MacroLabelWidth * i - 1, 1);
    WriteChar(static_cast<uint8_t>(slotLabels[i - 1]));
  }
  TextColor(15);
  GotoXY(MacroLabelWidth * 16 - 1, 1);
  WriteChar('F');
}

void DrawBufferBoxes(bool show) {
  UseArea(BufferBoxes);
  ClrScr();
  int n = show ? station.bufferCount : 8;
  for (int i = 1; i <= n; i++) {
    uint8_t colour = !station.buffers[i].Empty() ? 10 : 8;
    DrawBox(static_cast<int16_t>(BufferBoxWidth * (i - 1) + 1), 1, static_cast<int16_t>(BufferBoxWidth * i), 3, colour);
    GotoXY(BufferBoxWidth * i - 3, 2);
    WriteChar('F');
    WriteNumber(i, 1);
  }
  UseArea(FullScreen);
  if (!show) station.bufferCount = 0;
}
