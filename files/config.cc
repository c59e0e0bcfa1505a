// The configuration file and the exit dialog: reading the file and
// applying what its lines name (files/config_parse.h says how a line is
// read), writing it, and the quit and save questions.
#include "files/config.h"

#include <string>
#include <vector>

#include "core/layout.h"
#include "core/port_devices.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "files/config_parse.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tui/popup.h"

bool ConfigFileExists() { return !FindFile(configFileName).empty(); }

// The file-name field of the buffers line or the macros line.
static void DrawFileNameField(int row, const BoundedText<12>& name) {
  Window(FileNameColumn, row, FileNameEnd, row);
  ClrScr();
  TextColor(15);
  WriteText(name);
}

// Applies one line, in this order: its receive port; the RTS line of the
// receive port now in use is cleared, for every line; its transmit port,
// receive line, buffer file and macro file. A port item naming a port the
// machine does not have changes nothing: the station keeps the port it
// has, and no line of a missing port is touched.
static void ApplyConfigLine(const ConfigLine& line) {
  int ports = ComPortCount();
  for (int n = 1; n <= 4; n++)
    if ((line.rxPorts >> n & 1) && n <= ports) station.rxPort = ComPort(n);
  // PTT up on the port (a transmission's tail) keeps its RTS.
  if (station.pttPort != station.rxPort) station.rxPort.Lower(LineRts);
  for (int n = 1; n <= 4; n++)
    if ((line.txPorts >> n & 1) && n <= ports) station.txPort = ComPort(n);
  if (line.lineBit != 0) station.rxLine = static_cast<StatusLine>(line.lineBit);
  if (line.bufferFile) {
    station.bufferFileName.Assign(line.fileName);
    LoadBufferFile(station.bufferFileName, FileNameFrom::ConfigFile);
    DrawFileNameField(BufferFileRow, station.bufferFileName);
  }
  if (line.macroFile) {
    station.macroFileName.Assign(line.fileName);
    LoadMacroFile(station.macroFileName, FileNameFrom::ConfigFile);
    DrawFileNameField(MacroFileRow, station.macroFileName);
  }
}

void ReadConfig() {
  std::vector<uint8_t> bytes = ReadTextFile(FindFile(configFileName));
  for (const ConfigLine& line : ParseConfig(bytes.data(), bytes.size())) ApplyConfigLine(line);
  // The status line's port digits and line name. Only ports the machine
  // has are named: a missing port is the same port as every other missing
  // one.
  UseArea(FullScreen);
  int ports = ComPortCount();
  GotoXY(RxPortColumn, StatusRow);
  for (int n = 1; n <= ports && n <= 4; n++)
    if (ComPort(n) == station.rxPort) WriteNumber(n, 1);
  GotoXY(TxPortColumn, StatusRow);
  for (int n = 1; n <= ports && n <= 4; n++)
    if (ComPort(n) == station.txPort) WriteNumber(n, 1);
  GotoXY(RxLineColumn, StatusRow);
  WriteText(lineNames[station.rxLine]);
  WriteChar(' ');
  DrawPortDevices();
}

void WriteConfig() {
  // A file that is there under another spelling is replaced, not doubled.
  std::string name = FindFile(configFileName);
  if (name.empty()) name = configFileName;
  TextFileWriter* file = CreateTextFile(name);
  std::string text = "RXPORT";
  int ports = ComPortCount();
  for (int n = 1; n <= ports && n <= 4; n++)
    if (ComPort(n) == station.rxPort) text += std::to_string(n) + "\r\n";
  text += "TXPORT";
  for (int n = 1; n <= ports && n <= 4; n++)
    if (ComPort(n) == station.txPort) text += std::to_string(n) + "\r\n";
  text += std::string(lineNames[station.rxLine]) + "\r\n";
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
  ScopedMode dialog(ModeIdle);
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
    return;
  }
  // The station ends: the screen stays held.
  dialog.Keep();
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
