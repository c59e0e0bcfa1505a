// The station record and its constant tables.
#include "core/station_state.h"

// Constant-initialized: the start values are in place before any code runs.
constinit StationState station;

static const char bannerRule[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

const char* const bannerLines[5] = {
    nullptr,
    "  T O N E K E Y v 2.6",
    "       ** Q X 9 Z Z **",
    bannerRule,
    "       Alt-H  for help",
};

const char bufferDigits[] = "12345678";
// Indexed by StatusLine value, so lineNames[LineCts] is "CTS"; entries 0 to 3 are null and must
// not be used as text.
const char* const lineNames[8] = {nullptr, nullptr, nullptr, nullptr, "CTS", "DSR", "RI", "DCD"};
const char slotLabels[] = "0123456789ABCDEF";

const uint32_t bitMask[32] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
    1u << 8,  1u << 9,  1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
    1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23,
    1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31,
};

const char signOffText[] = "73 de Sam - QX9ZZ!";
const char configFileName[] = "TONEKEY.CFG";

namespace {

constexpr int MaxParts = 4;
// Constant-initialized together with partCount, so a part may register from a static object's
// constructor in another file, whatever order those run in.
void (*partResets[MaxParts])() = {};
int partCount = 0;

}  // namespace

// A registration beyond MaxParts is ignored: raise MaxParts before adding a fifth part. Resets run
// in the order registered.
void AtStationReset(void (*reset)()) {
  if (partCount < MaxParts) partResets[partCount++] = reset;
}

void ResetStationParts() {
  for (int i = 0; i < partCount; i++) partResets[i]();
}

// Unlike SetStartValues, this leaves the sound volume as it is.
void ClearStationState() {
  station = StationState{};
  ResetStationParts();
}
