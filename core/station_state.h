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

#include "core/ports.h"
#include "core/start_values.h"
#include "platform/platform.h"

// A text of at most N characters of the CP437 code page: a length, then room
// for N characters. Assigning a longer text keeps its first N characters.
template <int N>
struct BoundedText {
  uint8_t length = 0;
  uint8_t chars[N] = {};

  static constexpr int capacity = N;

  // The text (its first N characters), for an initializer.
  static constexpr BoundedText Of(const char* text) {
    BoundedText made;
    while (made.length < N && text[made.length] != 0) {
      made.chars[made.length] = static_cast<uint8_t>(text[made.length]);
      made.length++;
    }
    return made;
  }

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
  void Append(uint8_t ch) {
    if (length < N) chars[length++] = ch;
  }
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

// Each field has one owner, the code that governs it; the groups below are
// by owner. "Tick" marks a field the tick reads or writes. A field's
// initializer is its start value; a fresh record, StationState{}, is the
// station as it starts.
struct StationState {
  // The serial ports and the lines in use. A port the machine lacks is
  // kept as it was chosen and acts as no port.
  SerialPort rxPort{StartReceivePort};  // tick: the receive port
  StatusLine rxLine = StartLine;    // tick: the status line that carries the signal
  BoundedText<3> rxLineName = BoundedText<3>::Of(StartLineName);  // the receive line's name as last chosen with the keys
  SerialPort txPort{StartTransmitPort};  // tick: the transmit port (DTR keys)

  // The tick and the main loop.
  uint8_t operatingMode = ModeReceive;  // tick: a Mode value, what each tick does; changed only by ScopedMode and the mode changes
  bool quitRequested = false;       // the operator confirmed the exit; ends the main loop
  bool testMode = false;            // test mode is on: DTR of the receive port raised

  // Transmitting: the queue, the keyer and the TRANSMIT window's record.
  BoundedText<255> txQueue;         // tick: text waiting to be keyed; the tick takes from its front
  int16_t txSpeed = StartTxSpeed;   // the speed shown after "TX: ", even, 20..140
  uint8_t dotTicks = StartDotTicks, dashTicks = StartDashTicks;  // tick: limits of the keyer's mark steps
  uint8_t elementGapTicks = StartElementGapTicks, letterGapTicks = StartLetterGapTicks;  // tick: limits of its gap steps
  int16_t txElementTicks = 0;       // tick: ticks counted in the current keyer step
  int16_t txElementStep = 0;        // tick: the step within the character being keyed
  int32_t txEchoCount = 0;          // tick: characters held in txEcho (a mouse send refills it)
  uint8_t txEcho[3001] = {};        // tick: [1..3000] what the TRANSMIT window shows, to redraw it
  int16_t txNetworkHeld = 0;        // tick: characters at the queue's front that Backspace leaves: network text and all before it
  bool txOpenedByNetwork = false;   // transmit mode was opened for network text and no key has been pressed in it
  bool txWindowCovered = false;     // tick: a dialog lies over the TRANSMIT window: keying goes on, the mouse and network text wait
  int16_t txSpeedShown = StartTxSpeed;  // the speed the status line shows after "TX: "

  // The key line, PTT and the key-down limit. The first five come from the
  // command line; the keyer owns the rest.
  uint8_t keyLineBits = 1;          // tick: control lines a mark raises: 1 DTR, 2 RTS
  bool pttOnRts = false;            // tick: RTS of the transmit port is PTT around each transmission
  uint16_t pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(StartPttLeadMilliseconds));  // tick: ticks PTT is up before the first element
  uint16_t pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(StartPttTailMilliseconds));  // tick: ticks PTT stays up after the last element
  int32_t maxKeyDownTicks = TicksForMilliseconds(StartMaxKeyDownSeconds * 1000);  // tick: longest the key line, or PTT with the key up, stays up
  uint16_t networkLeadTicks = 0;    // tick: a longer PTT lead the network asked for; 0 none
  bool pttRequested = false;        // tick: the network asked for PTT on
  SerialPort pttPort;               // tick: the port on which PTT is up; none
  int16_t sidetoneHertz = StartSidetoneHertz;  // tick: the sidetone's pitch; 0 silent
  uint8_t sidetoneVolume = StartSidetoneVolume;  // tick: the sidetone's loudness, percent of full; 0 silent
  int8_t keyerWeight = 0;           // tick: weighting, -50..50: each mark longer (shorter) by a share of the dot, the gap after it shorter (longer)
  bool keyDownLimitHit = false;     // tick: the limit released the key line; the foreground says so
  // Test mode's DTR, which keys the transmitter where the receive port is
  // the transmit port: test mode raises it, the keyer counts it against the
  // limit and takes it over with its first write of that port's lines.
  SerialPort testDtrPort;           // tick: the port on which test mode holds DTR up; none
  uint64_t testDtrSince = 0;        // tick: TickNumber when test mode raised it
  bool testDtrLimitHit = false;     // tick: the limit dropped test mode's DTR; the foreground ends test mode and says so

  // Files: the configuration, the buffers and the macros.
  bool configDirty = false;         // a port, line or file choice changed: the exit offers to save
  BoundedText<12> bufferFileName;   // the buffer file in use
  BoundedText<12> macroFileName;    // the macro file in use
  BoundedText<12> bufferFileList[21];  // [1..20] buffer files found in the current directory
  BoundedText<12> macroFileList[21];   // [1..20] macro files found there
  uint8_t bufferFileCount = 0;      // entries of bufferFileList in use
  uint8_t macroFileCount = 0;       // entries of macroFileList in use
  uint8_t bufferMenuChoice = 0;     // row last chosen in the buffer file menu
  uint8_t macroMenuChoice = 0;      // row last chosen in the macro file menu
  BoundedText<255> buffers[9];      // tick: [1..8] the transmit buffers F1..F8
  uint8_t bufferCount = 0;          // tick: highest buffer number loaded
  // tick: [1..15] slot 1 his call, 2 his report, 3 his name, 4..15 macros
  BoundedText<45> macroSlots[16] = {{}, {}, BoundedText<45>::Of(StartReport)};
  uint8_t macroCount = 0;           // last macro slot filled by the macro loader

  // The correspondent and the field editor.
  BoundedText<12> hisCall, hisRst, hisName;  // the fields as last edited
  int64_t callEnteredAt = 0;        // UTC milliseconds when the call in the box was entered; 0: none
  uint8_t editCursor = 0;           // the editor's 1-based position in the text being edited
  bool insertMode = false;          // the editor inserts (true) or overwrites

  // The mouse.
  bool mousePresent = false;        // tick: the terminal reports the mouse
  bool viewOpen = false;            // tick: a buffer or macro view opened by the right button is open
  int16_t mouseX = 0, mouseY = 0;   // tick: last reading in transmit mode, 8 units a column and a row
  int16_t mouseButtons = 0;         // tick: its buttons, 1 left, 2 right, 3 both or middle
};

extern StationState station;

// The mode for a dialog: set as the guard is made, the mode there was
// before put back as it ends, so the tick keeps off the screen the dialog
// holds (ModeIdle) and takes up again what it did. The changes between
// receiving and transmitting are not dialogs: they set operatingMode
// themselves.
class ScopedMode {
 public:
  explicit ScopedMode(Mode during) : before_(station.operatingMode) { station.operatingMode = during; }
  ~ScopedMode() {
    if (!kept_) station.operatingMode = before_;
  }
  ScopedMode(const ScopedMode&) = delete;
  ScopedMode& operator=(const ScopedMode&) = delete;

  // The mode set stays when the guard ends (the station is ending).
  void Keep() { kept_ = true; }

 private:
  uint8_t before_;
  bool kept_ = false;
};

// Constant tables.
extern const char* const bannerLines[5];   // [1..4]
extern const char bufferDigits[];          // "12345678", index 1..8 as bufferDigits[n - 1]
extern const char* const lineNames[8];     // [4..7]: "CTS", "DSR", "RI", "DCD"
extern const char slotLabels[];            // "0123456789ABCDEF", slot i is slotLabels[i - 1]
extern const uint32_t bitMask[32];

// The sign-off line and the configuration file name.
extern const char signOffText[];
extern const char configFileName[];

// Writes a bounded text at the console's cursor.
template <int N>
void WriteText(const BoundedText<N>& text) { WriteText(text.chars, text.length); }

// A fresh record: every field back to its start value, and the station's
// parts kept outside the record to theirs.
void ClearStationState();
// A part of the station kept outside the record (its receiver, the receive
// windows) registers how it is put back to its start values: by
// ClearStationState and SetStartValues, as the record's own fields are.
// At most a few; registered before main runs.
void AtStationReset(void (*reset)());
// Those parts put back to their start values.
void ResetStationParts();
