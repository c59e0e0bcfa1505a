// The configuration file and the exit dialog.
//
// Each line of the file (its first 45 characters) is searched for every
// key of the table below, as a case-sensitive substring anywhere in the
// line, in the table's order; every key found applies. So the lines the
// writer produces are recognised however they run together, including
// "RXPORT" without a number followed at once by the transmit item.
#include "files/config.h"

#include <cstring>
#include <string>

#include "core/ports.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tui/popup.h"

constexpr int ConfigLineLength = 45;

static bool Contains(const uint8_t* line, int length, const char* key) {
  int n = static_cast<int>(std::strlen(key));
  for (int i = 0; i + n <= length; i++)
    if (std::memcmp(line + i, key, static_cast<size_t>(n)) == 0) return true;
  return false;
}

bool ConfigFileExists() { return !FindFile(configFileName).empty(); }

// The file-name field at column 66 of row 20 (buffers) or 21 (macros).
static void DrawFileNameField(int row, const BoundedText<12>& name) {
  Window(66, row, 79, row);
  ClrScr();
  TextColor(15);
  WriteText(name);
}

// Applies one line. A port item naming a port the machine does not have
// changes nothing: the station keeps the port it has, and no register of
// a missing port is touched.
static void ApplyConfigLine(const uint8_t* line, int length) {
  static const char* const rxKeys[5] = {nullptr, "RXPORT1", "RXPORT2", "RXPORT3", "RXPORT4"};
  static const char* const txKeys[5] = {nullptr, "TXPORT1", "TXPORT2", "TXPORT3", "TXPORT4"};
  int ports = ComPortCount();
  for (int n = 1; n <= 4; n++)
    if (Contains(line, length, rxKeys[n]) && n <= ports) station.rxStatusPort = station.msrPort[n];
  // PTT up on the port (a transmission's tail) keeps its RTS.
  uint16_t control = static_cast<uint16_t>(station.rxStatusPort - 2);
  if (station.pttPort != control) ClearControlBit(control, 1);
  for (int n = 1; n <= 4; n++)
    if (Contains(line, length, txKeys[n]) && n <= ports) station.txControlPort = station.mcrPort[n];
  for (uint8_t bit = 4; bit <= 7; bit++)
    if (Contains(line, length, lineNames[bit])) station.rxLineBit = bit;
  if (Contains(line, length, ".BUF")) {
    station.bufferFileName.Assign(line, length);
    LoadBufferFile(station.bufferFileName);
    DrawFileNameField(20, station.bufferFileName);
  }
  if (Contains(line, length, ".MAC")) {
    station.macroFileName.Assign(line, length);
    LoadMacroFile(station.macroFileName);
    DrawFileNameField(21, station.macroFileName);
  }
}

void ReadConfig() {
  TextFile* file = OpenTextFile(FindFile(configFileName));
  uint8_t line[ConfigLineLength];
  while (!EndOfFile(file)) {
    int length = ReadLine(file, line, ConfigLineLength);
    ApplyConfigLine(line, length);
  }
  CloseTextFile(file);
  // The status line's port digits and line name. Only ports the machine
  // has are named: a missing port's address 0 would match every other
  // missing port.
  Window(1, 1, 80, 25);
  int ports = ComPortCount();
  GotoXY(39, 24);
  for (int n = 1; n <= ports && n <= 4; n++)
    if (station.msrPort[n] == station.rxStatusPort) WriteNumber(n, 1);
  GotoXY(74, 24);
  for (int n = 1; n <= ports && n <= 4; n++)
    if (station.mcrPort[n] == station.txControlPort) WriteNumber(n, 1);
  GotoXY(41, 24);
  WriteText(lineNames[station.rxLineBit]);
  WriteChar(' ');
}

void WriteConfig() {
  // A file that is there under another spelling is replaced, not doubled.
  std::string name = FindFile(configFileName);
  if (name.empty()) name = configFileName;
  TextFileWriter* file = CreateTextFile(name);
  std::string text = "RXPORT";
  int ports = ComPortCount();
  for (int n = 1; n <= ports && n <= 4; n++)
    if (station.msrPort[n] == station.rxStatusPort) text += std::to_string(n) + "\r\n";
  text += "TXPORT";
  for (int n = 1; n <= ports && n <= 4; n++)
    if (station.mcrPort[n] == station.txControlPort) text += std::to_string(n) + "\r\n";
  text += std::string(lineNames[station.rxLineBit]) + "\r\n";
  if (!station.macroFileName.Empty())
    text += std::string(reinterpret_cast<const char*>(station.macroFileName.chars), station.macroFileName.length) + "\r\n";
  if (!station.bufferFileName.Empty())
    text += std::string(reinterpret_cast<const char*>(station.bufferFileName.chars), station.bufferFileName.length) +
            "\r\n";
  WriteTextFile(file, text.c_str());
  CommitTextFile(file);
}

static bool IsYes(uint8_t key) { return key == KeyEnter || key == 'Y' || key == 'y'; }

void ExitDialog() {
  station.operatingMode = ModeIdle;
  CursorOn();
  OpenPopup(21, 12, 62, 14, " EXIT ", 12, 14);
  ClrScr();
  GotoXY(2, 1);
  WriteText("  Do you really want to quit ?  (Y/N) ");
  GotoXY(35, 1);
  uint8_t key = ReadKey();
  ClosePopup();
  if (!IsYes(key)) {
    CursorOff();
    station.operatingMode = ModeReceive;
    return;
  }
  station.quitRequested = true;
  if (station.configDirty) {
    OpenPopup(21, 14, 62, 16, " SAVE ", 12, 14);
    ClrScr();
    GotoXY(2, 1);
    WriteText("  Save changes to .CFG file  ?  (Y/N) ");
    GotoXY(35, 1);
    key = ReadKey();
    ClosePopup();
    if (IsYes(key)) WriteConfig();
  }
}
