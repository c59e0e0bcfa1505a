// The one record of settings and running values that the foreground and
// the tick share, the fixed tables beside it, and the bounded text type in
// which every text field is kept.
//
// There is exactly one StationState, `station`, with static storage, so the
// tick reaches every field without allocation. Foreground and tick never run
// at the same time: the platform lets the tick in only while the foreground
// waits for a key.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

// A text of at most N characters of the CP437 code page: a length, then room
// for N characters. Assigning a longer text keeps its first N characters.
template <int N>
struct BoundedText {
  uint8_t length = 0;
  uint8_t chars[N] = {};

  static constexpr int capacity = N;

  bool Empty() const { return length == 0; }
  void Clear() { length = 0; }
  void Assign(const char* text) { Assign(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text))); }
  void Assign(const uint8_t* text, int count) {
    if (count > N) count = N;
    if (count < 0) count = 0;
    std::memmove(chars, text, static_cast<size_t>(count));
    length = static_cast<uint8_t>(count);
  }
  template <int M>
  void Assign(const BoundedText<M>& other) { Assign(other.chars, other.length); }
  // Appends as much of the text as fits.
  void Append(const uint8_t* text, int count) {
    int room = N - length;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memmove(chars + length, text, static_cast<size_t>(count));
    length = static_cast<uint8_t>(length + count);
  }
  void Append(uint8_t ch) { Append(&ch, 1); }
  template <int M>
  void Append(const BoundedText<M>& other) { Append(other.chars, other.length); }
  // 1-based character access, as the station's texts are indexed.
  uint8_t& At(int position) { return chars[position - 1]; }
  uint8_t At(int position) const { return chars[position - 1]; }
  bool Equals(const char* text) const {
    size_t n = std::strlen(text);
    return n == length && std::memcmp(chars, text, n) == 0;
  }
};

enum Mode : uint8_t { ModeIdle = 0, ModeReceive = 1, ModeTransmit = 2 };

struct StationState {
  uint16_t msrPort[5];              // [1..4]; 0 for a port that does not exist
  uint16_t mcrPort[5];              // [1..4]
  int16_t statusCursorX, statusCursorY;
  uint16_t rxStatusPort;
  uint16_t chainInterval;
  uint16_t chainCounter;
  uint16_t txControlPort;
  int32_t rxTickCounter;
  int32_t txEchoCount;
  int16_t samplePeriod;
  int16_t inputCursorX, inputCursorY;
  int16_t textCursorX, textCursorY;
  int16_t correctedCursorX, correctedCursorY;
  int16_t txElementTicks;
  int16_t txElementStep;
  int16_t txSpeed;
  int16_t mouseX, mouseY, mouseButtons;
  bool quitRequested;
  bool charDone;
  bool wordDone;
  bool mousePresent;
  bool viewOpen;
  bool autoSynchro;
  bool configDirty;
  bool fastSynchro;
  bool testMode;
  bool insertMode;
  BoundedText<3> decodedText;
  uint8_t markRun;
  uint8_t spaceRun;
  uint8_t elementCount;
  uint8_t gapCount;
  uint8_t rxLineBit;
  uint8_t wordSeparation;
  uint8_t operatingMode;            // a Mode value
  uint8_t dotTicks, dashTicks, elementGapTicks, letterGapTicks;
  uint8_t macroFileCount;
  uint8_t bufferFileCount;
  uint8_t bufferCount;
  uint8_t macroCount;
  uint8_t bufferMenuChoice, macroMenuChoice;
  uint8_t synchroCount;
  uint8_t editCursor;
  uint8_t rxElements[35];           // [1..34]
  uint8_t correctedElements[35];    // [1..34]
  uint8_t synchroSamples[21];       // [1..20]
  BoundedText<3> rxLineName;
  void (*savedTimerVector)();       // the handler chained every chainInterval ticks
  BoundedText<255> txQueue;
  uint8_t lastKey;
  uint8_t txKey;
  BoundedText<12> bufferFileName;
  BoundedText<12> macroFileName;
  BoundedText<12> hisCall, hisRst, hisName;
  uint8_t txEcho[3001];             // [1..3000]
  BoundedText<45> macroSlots[16];   // [1..15]
  BoundedText<255> buffers[9];      // [1..8]
  BoundedText<12> bufferFileList[21];  // [1..20]
  BoundedText<12> macroFileList[21];   // [1..20]
};

extern StationState station;

// Constant tables.
extern const char* const bannerLines[5];   // [1..4]
extern const char bufferDigits[];          // "12345678", index 1..8 as bufferDigits[n - 1]
extern const char* const lineNames[8];     // [4..7]: "CTS", "DSR", "RI", "DCD"
extern const char slotLabels[];            // "0123456789ABCDEF", slot i is slotLabels[i - 1]
constexpr uint8_t videoPage = 0;
extern const uint32_t bitMask[32];

// The sign-off line and the configuration file name.
extern const char signOffText[];
extern const char configFileName[];

// Writes a bounded text at the console's cursor.
template <int N>
void WriteText(const BoundedText<N>& text) { WriteText(text.chars, text.length); }

// Puts every field back to its load-time value (zero, false, empty).
void ClearStationState();
