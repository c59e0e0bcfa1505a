// The PC keyboard's key codes, as the key decoder produces them and the
// station reads them: a character code, or 0 followed by the scan code of an
// extended key (a function, cursor or editing key, or a key with Alt).
#pragma once

#include <cstdint>

// Character codes.
constexpr uint8_t KeyCtrlA = 1;  // sent as AR
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyCtrlS = 19;  // sent as SK
constexpr uint8_t KeyCtrlT = 20;  // sent as TU
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeySpace = 32;
// The byte before the scan code of an extended key.
constexpr uint8_t KeyExtended = 0;

// Scan codes of extended keys, read after KeyExtended.
constexpr uint8_t KeyCtrlAt = 3;  // Ctrl-@, the NUL character
constexpr uint8_t KeyAltBackspace = 14, KeyShiftTab = 15;
constexpr uint8_t KeyAltQ = 16, KeyAltW = 17, KeyAltE = 18, KeyAltR = 19, KeyAltT = 20, KeyAltY = 21,
                  KeyAltU = 22, KeyAltI = 23, KeyAltO = 24, KeyAltP = 25;
constexpr uint8_t KeyAltLeftBracket = 26, KeyAltRightBracket = 27, KeyAltEnter = 28;
constexpr uint8_t KeyAltA = 30, KeyAltS = 31, KeyAltD = 32, KeyAltF = 33, KeyAltG = 34, KeyAltH = 35,
                  KeyAltJ = 36, KeyAltK = 37, KeyAltL = 38;
constexpr uint8_t KeyAltSemicolon = 39, KeyAltQuote = 40, KeyAltBackquote = 41, KeyAltBackslash = 43;
constexpr uint8_t KeyAltZ = 44, KeyAltX = 45, KeyAltC = 46, KeyAltV = 47, KeyAltB = 48, KeyAltN = 49,
                  KeyAltM = 50;
constexpr uint8_t KeyAltComma = 51, KeyAltPeriod = 52, KeyAltSlash = 53;
// F1..F10 are KeyF1 + 0..9; with Shift, Ctrl and Alt likewise.
constexpr uint8_t KeyF1 = 59, KeyF2 = 60, KeyF3 = 61, KeyF4 = 62, KeyF5 = 63, KeyF6 = 64, KeyF7 = 65,
                  KeyF8 = 66, KeyF9 = 67, KeyF10 = 68;
constexpr uint8_t KeyHome = 71, KeyUp = 72, KeyPgUp = 73, KeyLeft = 75, KeyRight = 77, KeyEnd = 79,
                  KeyDown = 80, KeyPgDn = 81, KeyIns = 82, KeyDel = 83;
constexpr uint8_t KeyShiftF1 = 84, KeyCtrlF1 = 94, KeyCtrlF9 = 102, KeyAltF1 = 104;
constexpr uint8_t KeyCtrlLeft = 115, KeyCtrlRight = 116, KeyCtrlEnd = 117, KeyCtrlPgDn = 118,
                  KeyCtrlHome = 119;
// Alt-1..Alt-9 are KeyAlt1 + 0..8.
constexpr uint8_t KeyAlt1 = 120, KeyAlt2 = 121, KeyAlt3 = 122, KeyAlt4 = 123, KeyAlt5 = 124, KeyAlt6 = 125,
                  KeyAlt7 = 126, KeyAlt8 = 127, KeyAlt9 = 128, KeyAlt0 = 129;
constexpr uint8_t KeyAltMinus = 130, KeyAltEquals = 131, KeyCtrlPgUp = 132;
constexpr uint8_t KeyF11 = 133, KeyF12 = 134, KeyShiftF11 = 135, KeyShiftF12 = 136, KeyCtrlF11 = 137,
                  KeyCtrlF12 = 138, KeyAltF11 = 139, KeyAltF12 = 140;
constexpr uint8_t KeyCtrlUp = 141, KeyCtrlDown = 145, KeyCtrlIns = 146, KeyCtrlDel = 147;
constexpr uint8_t KeyAltHome = 151, KeyAltUp = 152, KeyAltPgUp = 153, KeyAltLeft = 155, KeyAltRight = 157,
                  KeyAltEnd = 159, KeyAltDown = 160, KeyAltPgDn = 161, KeyAltIns = 162, KeyAltDel = 163;

// An extended key as one 16-bit code, the scan code in the high byte (the
// form menus and dialogs compare).
constexpr uint16_t ExtendedKeyCode(uint8_t scan) { return static_cast<uint16_t>(scan * 256); }
