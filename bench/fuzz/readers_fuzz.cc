// Fuzz target for the readers of the station's own files: the
// configuration file, buffer files and macro files. The first input byte
// picks the reader; the rest is the file. Whatever the bytes, nothing may
// crash and every text must stay within its bounds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ports.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "files/config.h"
#include "platform/platform.h"
#include "tui/popup.h"

static void WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    char pattern[] = "/tmp/tonekey-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  ClearStationState();
  StartHeadless({{"sim", "sim", "sim", "sim"}});
  InitPopups();
  FindPorts();
  station.samplePeriod = 10;
  station.rxStatusPort = station.msrPort[3];
  station.txControlPort = station.mcrPort[2];
  station.rxLineBit = 4;
  BoundedText<12> name;
  switch (data[0] % 3) {
    case 0:
      WriteFile("TONEKEY.CFG", data + 1, size - 1);
      ReadConfig();
      break;
    case 1:
      WriteFile("FUZZ.BUF", data + 1, size - 1);
      name.Assign("FUZZ.BUF");
      LoadBufferFile(name);
      break;
    default:
      WriteFile("FUZZ.MAC", data + 1, size - 1);
      name.Assign("FUZZ.MAC");
      LoadMacroFile(name);
      break;
  }
  for (int i = 1; i <= 8; i++)
    if (station.buffers[i].length > 255) std::abort();
  for (int i = 1; i <= 15; i++)
    if (station.macroSlots[i].length > 45) std::abort();
  if (station.bufferCount > 8 || station.macroCount > 15 || station.rxLineBit < 4 || station.rxLineBit > 7) std::abort();
  if (PortIn(static_cast<uint16_t>(station.rxStatusPort - 2)) & 2) std::abort();  // RTS of the receive port stays low
  StopHeadless();
  return 0;
}
