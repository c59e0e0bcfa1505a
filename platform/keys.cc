// Key decoding: terminal bytes to PC key codes.
//
// Plain bytes are keys as they are (with Enter, Backspace and Ctrl-@ turned
// into their PC codes). ESC starts a sequence: ESC and one character is an
// Alt key; ESC [ starts a CSI sequence (cursor and editing keys, function
// keys with xterm's modifier parameter, mouse reports); ESC O an SS3 one.
// A sequence that names no key is swallowed whole, so that its bytes never
// reach the station as typed characters. Non-ASCII characters arrive as
// UTF-8 and become their CP437 codes where CP437 has them.
//
// A terminal that does not send Alt as an ESC prefix sets the top bit of
// the character instead (xterm unless told otherwise): Alt-h arrives as the
// byte 0xE8, or, from a terminal in UTF-8, as the character U+00E8 that byte
// stands for. Every byte that does not belong to a well-formed UTF-8
// character is read as the key ESC and its low seven bits are. Of the
// characters, the C1 controls U+0080..U+009F and the letters with the top
// bit (U+00C1..U+00DA, U+00E1..U+00FA: Alt-h is U+00E8) are Alt keys; the
// rest of U+00A0..U+00FF stay the characters they are, as keyboards type
// them directly: the superscript two of French keyboards, the inverted
// exclamation mark of Spanish ones and the pound sign of British ones
// (U+00B2, U+00A1, U+00A3) would otherwise choose serial ports as Alt-2,
// Alt-1 and Alt-3.
//
// Those letters are the letters typed, though, once the terminal has said
// that it sends Alt as an ESC prefix: asked for xterm's mode of that, it
// answers "ESC [ ? 1036 ; Ps $ y", and Ps 1 or 3 (set, permanently set) or
// 0 (a terminal that has no such mode: VTE and Konsole, which send ESC
// first anyway) means that a national keyboard's ö is ö. Ps 2 or 4 (reset),
// or no answer at all (tmux), leaves them Alt keys. The answer is swallowed
// like every other sequence; bytes that are no UTF-8 stay Alt keys always.
#include "platform/keys.h"

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace platform {

namespace {

// Modifier bits, as xterm's modifier parameter minus 1 carries them.
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

// The scan codes of one extended key with no modifier, with Shift, Ctrl and
// Alt. A PC keyboard gives the cursor keys the same code with or without
// Shift.
struct ExtendedKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey FunctionKey(int n) {  // F1..F10
  return {static_cast<uint8_t>(KeyF1 - 1 + n), static_cast<uint8_t>(KeyShiftF1 - 1 + n),
          static_cast<uint8_t>(KeyCtrlF1 - 1 + n), static_cast<uint8_t>(KeyAltF1 - 1 + n)};
}
constexpr ExtendedKey F11{KeyF11, KeyShiftF11, KeyCtrlF11, KeyAltF11}, F12{KeyF12, KeyShiftF12, KeyCtrlF12, KeyAltF12};
constexpr ExtendedKey Home{KeyHome, KeyHome, KeyCtrlHome, KeyAltHome}, Up{KeyUp, KeyUp, KeyCtrlUp, KeyAltUp},
    PgUp{KeyPgUp, KeyPgUp, KeyCtrlPgUp, KeyAltPgUp}, Left{KeyLeft, KeyLeft, KeyCtrlLeft, KeyAltLeft},
    Right{KeyRight, KeyRight, KeyCtrlRight, KeyAltRight}, End{KeyEnd, KeyEnd, KeyCtrlEnd, KeyAltEnd},
    Down{KeyDown, KeyDown, KeyCtrlDown, KeyAltDown}, PgDn{KeyPgDn, KeyPgDn, KeyCtrlPgDn, KeyAltPgDn},
    Ins{KeyIns, KeyIns, KeyCtrlIns, KeyAltIns}, Del{KeyDel, KeyDel, KeyCtrlDel, KeyAltDel};
constexpr ExtendedKey None{0, 0, 0, 0};

void EmitExtended(const ExtendedKey& key, int mods, std::vector<uint8_t>& keys) {
  // As on a PC, Alt wins over Ctrl, and Ctrl over Shift.
  uint8_t code = (mods & (ModAlt | ModMeta)) ? key.alt : (mods & ModCtrl) ? key.ctrl : (mods & ModShift) ? key.shift : key.plain;
  if (code == 0) return;
  keys.push_back(KeyExtended);
  keys.push_back(code);
}

// The key of a "CSI n ~" sequence.
ExtendedKey TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Home;
    case 2: return Ins;
    case 3: return Del;
    case 4: case 8: return End;
    case 5: return PgUp;
    case 6: return PgDn;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: return F11;
    case 24: return F12;
    default: return None;
  }
}

// The key of a sequence ending in a letter: CSI 1;m A, SS3 A, ...
ExtendedKey LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return None;
  }
}

// Alt with a character (ESC then the character): the PC scan code, 0 when
// the PC has none. Letters in either case; shifted punctuation as its key.
uint8_t AltScanCode(uint8_t ch) {
  static const uint8_t letters[26] = {KeyAltA, KeyAltB, KeyAltC, KeyAltD, KeyAltE, KeyAltF, KeyAltG,
                                      KeyAltH, KeyAltI, KeyAltJ, KeyAltK, KeyAltL, KeyAltM, KeyAltN,
                                      KeyAltO, KeyAltP, KeyAltQ, KeyAltR, KeyAltS, KeyAltT, KeyAltU,
                                      KeyAltV, KeyAltW, KeyAltX, KeyAltY, KeyAltZ};
  if (ch >= 'a' && ch <= 'z') return letters[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(KeyAlt1 + ch - '1');
  switch (ch) {
    case '0': case ')': return KeyAlt0;
    case '!': return KeyAlt1;
    case '@': return KeyAlt2;
    case '#': return KeyAlt3;
    case '$': return KeyAlt4;
    case '%': return KeyAlt5;
    case '^': return KeyAlt6;
    case '&': return KeyAlt7;
    case '*': return KeyAlt8;
    case '(': return KeyAlt9;
    case '-': case '_': return KeyAltMinus;
    case '=': case '+': return KeyAltEquals;
    case '[': case '{': return KeyAltLeftBracket;
    case ']': case '}': return KeyAltRightBracket;
    case ';': case ':': return KeyAltSemicolon;
    case '\'': case '"': return KeyAltQuote;
    case '`': case '~': return KeyAltBackquote;
    case '\\': case '|': return KeyAltBackslash;
    case ',': case '<': return KeyAltComma;
    case '.': case '>': return KeyAltPeriod;
    case '/': case '?': return KeyAltSlash;
    case 13: case 10: return KeyAltEnter;
    case 127: case 8: return KeyAltBackspace;
    default: return 0;
  }
}

// A byte with the meta bit, 0x80 | c: the key ESC c is, nothing where the
// PC has none.
void EmitMeta(uint8_t byte, std::vector<uint8_t>& keys) {
  if (uint8_t code = AltScanCode(byte & 0x7F)) {
    keys.push_back(KeyExtended);
    keys.push_back(code);
  }
}

// A character U+0080..U+00FF that is taken as a meta byte: the C1 controls
// always, the letters with the top bit unless Alt comes as an ESC prefix.
bool MetaCharacter(char32_t u, bool altSendsEscape) {
  if (u <= 0x9F) return true;
  return !altSendsEscape && ((u >= 0xC1 && u <= 0xDA) || (u >= 0xE1 && u <= 0xFA));
}

void EmitPlain(uint8_t byte, std::vector<uint8_t>& keys) {
  switch (byte) {
    case 0:  // Ctrl-@: a lone 0 would read as an extended key's prefix
      keys.push_back(KeyExtended);
      keys.push_back(KeyCtrlAt);
      break;
    case 10:
      keys.push_back(KeyEnter);
      break;
    case 127:
      keys.push_back(KeyBackspace);
      break;
    default:
      keys.push_back(byte);
      break;
  }
}

// Mouse button bits as the driver reports them, from the terminal's button
// number (0 left, 1 middle, 2 right).
int ButtonBit(int button) { return button == 0 ? 1 : button == 1 ? 4 : button == 2 ? 2 : 0; }

}  // namespace

int KeyDecoder::PendingDelayMilliseconds() const {
  if (utf8Left_ > 0 || x10Left_ > 0) return SequenceDelayMilliseconds;
  if (length_ == 1 || (length_ == 2 && bytes_[1] == 'O')) return EscapeDelayMilliseconds;
  return SequenceDelayMilliseconds;
}

void KeyDecoder::Flush(std::vector<uint8_t>& keys) {
  if (utf8Left_ > 0) UnfinishedUtf8(keys);
  if (x10Left_ == 0 && !overflow_) {
    if (length_ == 1) {
      keys.push_back(KeyEsc);
    } else if (length_ == 2) {
      keys.push_back(KeyExtended);
      keys.push_back(AltScanCode(bytes_[1]));
    }
  }
  length_ = 0;
  overflow_ = false;
  x10Left_ = 0;
}

// The bytes of a UTF-8 character that did not come whole are meta bytes,
// unless an Esc came before them.
void KeyDecoder::UnfinishedUtf8(std::vector<uint8_t>& keys) {
  if (!altUtf8_)
    for (int i = 0; i < utf8Count_; i++) EmitMeta(utf8Bytes_[i], keys);
  utf8Left_ = 0;
  utf8Count_ = 0;
  altUtf8_ = false;
}

void KeyDecoder::FeedUtf8(uint8_t byte, std::vector<uint8_t>& keys) {
  if (utf8Left_ == 0) {
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8Left_ = utf8Length_ = 1;
      utf8Value_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8Left_ = utf8Length_ = 2;
      utf8Value_ = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8Left_ = utf8Length_ = 3;
      utf8Value_ = byte & 0x07;
    } else {
      // A stray continuation byte or one that starts no character.
      if (!altUtf8_) EmitMeta(byte, keys);
      altUtf8_ = false;
      return;
    }
    utf8Bytes_[0] = byte;
    utf8Count_ = 1;
    return;
  }
  utf8Bytes_[utf8Count_++] = byte;
  utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
  if (--utf8Left_ > 0) return;
  static const char32_t shortest[4] = {0, 0x80, 0x800, 0x10000};
  bool valid = utf8Value_ >= shortest[utf8Length_] && utf8Value_ <= 0x10FFFF &&
               !(utf8Value_ >= 0xD800 && utf8Value_ <= 0xDFFF);
  if (!valid) {
    UnfinishedUtf8(keys);
    return;
  }
  if (MetaCharacter(utf8Value_, altSendsEscape_)) {
    if (!altUtf8_) EmitMeta(static_cast<uint8_t>(utf8Value_), keys);
  } else {
    int code = UnicodeToCp437(utf8Value_);
    // The CP437 glyphs of the control codes (a smiley for 1, ...) are not
    // typed as those controls.
    if (!altUtf8_ && code >= 32 && code != 127) keys.push_back(static_cast<uint8_t>(code));
  }
  utf8Count_ = 0;
  altUtf8_ = false;
}

void KeyDecoder::Feed(uint8_t byte, std::vector<uint8_t>& keys, std::vector<MouseReport>* mice) {
  if (x10Left_ > 0) {
    bytes_[length_++] = byte;
    if (--x10Left_ == 0) {
      FinishX10Mouse(mice);
      length_ = 0;
    }
    return;
  }
  if (utf8Left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      FeedUtf8(byte, keys);
      return;
    }
    UnfinishedUtf8(keys);  // cut short
  }
  if (length_ == 0) {
    if (byte == 27) {
      bytes_[length_++] = byte;
    } else if (byte >= 0x80) {
      FeedUtf8(byte, keys);
    } else {
      EmitPlain(byte, keys);
    }
    return;
  }
  if (length_ == 1) {
    if (byte == '[' || byte == 'O') {
      bytes_[length_++] = byte;
      return;
    }
    length_ = 0;
    if (byte == 27) {  // Esc Esc: the first is the Esc key, the second starts again
      keys.push_back(KeyEsc);
      bytes_[length_++] = byte;
    } else if (byte >= 0x80) {
      altUtf8_ = true;
      FeedUtf8(byte, keys);
    } else if (uint8_t code = AltScanCode(byte)) {
      keys.push_back(KeyExtended);
      keys.push_back(code);
    }
    return;
  }
  // Inside a CSI or SS3 sequence.
  bool linuxFunctionKey = length_ == 3 && bytes_[1] == '[' && bytes_[2] == '[';
  if (byte < 0x20 || byte >= 0x7F) {
    // No sequence holds this byte: what came before is dropped and the byte
    // is taken afresh.
    length_ = 0;
    overflow_ = false;
    Feed(byte, keys, mice);
    return;
  }
  if (length_ < static_cast<int>(sizeof bytes_)) {
    bytes_[length_++] = byte;
  } else {
    overflow_ = true;
    bytes_[length_ - 1] = byte;
  }
  if (length_ == 3 && bytes_[1] == '[' && byte == 'M') {
    x10Left_ = 3;  // ESC [ M and three raw bytes: an X10 mouse report
    return;
  }
  if (length_ == 3 && bytes_[1] == '[' && byte == '[') return;  // ESC [ [ A: the Linux console's F1
  if (!linuxFunctionKey && !(byte >= 0x40 && byte <= 0x7E)) return;
  FinishEscape(keys, mice);
  length_ = 0;
  overflow_ = false;
}

// A whole CSI or SS3 sequence is in bytes_: the key (or mouse report) it
// names, if any.
void KeyDecoder::FinishEscape(std::vector<uint8_t>& keys, std::vector<MouseReport>* mice) {
  if (overflow_) return;
  uint8_t kind = bytes_[1];
  uint8_t final = bytes_[length_ - 1];
  if (kind == '[' && length_ == 4 && bytes_[2] == '[') {  // Linux console F1..F5
    if (final >= 'A' && final <= 'E') EmitExtended(FunctionKey(final - 'A' + 1), 0, keys);
    return;
  }
  int first = 2;
  uint8_t prefix = 0;
  if (bytes_[first] >= '<' && bytes_[first] <= '?') prefix = bytes_[first++];
  // A mode report, CSI ? mode ; Ps $ y: its one intermediate byte is no
  // parameter.
  int end = length_ - 1;
  bool modeReport = kind == '[' && prefix == '?' && final == 'y' && end > first && bytes_[end - 1] == '$';
  if (modeReport) end--;
  int params[4] = {0, 0, 0, 0};
  bool given[4] = {false, false, false, false};
  int count = 0;
  bool sub = false;
  for (int i = first; i < end; i++) {
    uint8_t b = bytes_[i];
    if (b >= '0' && b <= '9') {
      if (sub) continue;
      if (count == 0) count = 1;
      if (count <= 4) {
        params[count - 1] = params[count - 1] * 10 + (b - '0');
        if (params[count - 1] > 100000) return;
        given[count - 1] = true;
      }
    } else if (b == ';') {
      if (count == 0) count = 1;
      count++;
      sub = false;
    } else if (b == ':') {
      if (modeReport) return;
      sub = true;  // sub-parameters carry nothing a key needs
    } else {
      return;  // intermediate bytes: no key sequence
    }
  }
  if (count > 4) return;

  if (modeReport) {
    // Only the answer about Alt as an ESC prefix counts; others are dropped.
    if (count != 2 || !given[0] || !given[1] || params[0] != 1036) return;
    int state = params[1];
    if (state == 0 || state == 1 || state == 3) altSendsEscape_ = true;
    if (state == 2 || state == 4) altSendsEscape_ = false;
    return;
  }

  if (kind == '[' && prefix == '<' && (final == 'M' || final == 'm')) {
    if (count != 3 || !mice) return;
    int b = params[0];
    if (b & (64 | 128)) return;  // wheel and extra buttons
    // A move (bit 32) names one of the buttons held: the others stay held.
    int bit = ButtonBit(b & 3);
    if (final == 'm') {
      mouseButtons_ &= ~bit;
    } else if ((b & 32) && (b & 3) == 3) {
      mouseButtons_ = 0;  // motion with no button held
    } else {
      mouseButtons_ |= bit;
    }
    if (params[1] < 1 || params[2] < 1) return;
    mice->push_back({params[1] - 1, params[2] - 1, mouseButtons_});
    return;
  }
  if (prefix) return;

  // xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
  auto modifiers = [&](int index) { return given[index] && params[index] >= 2 ? (params[index] - 1) & 15 : 0; };
  if (kind == '[' && (final == '~' || final == '^')) {
    if (count < 1 || count > 2) return;
    int mods = modifiers(1);
    if (final == '^') mods |= ModCtrl;  // rxvt: Ctrl
    EmitExtended(TildeKey(params[0]), mods, keys);
    return;
  }
  if (kind == '[' && final == 'Z' && count == 0) {
    keys.push_back(KeyExtended);
    keys.push_back(KeyShiftTab);
    return;
  }
  if (kind == 'O' && count == 0) {
    // Keys of the numeric keypad in application mode.
    static const char keypad[] = "pqrstuvwxyjkmnoMX";
    static const char typed[] = "0123456789*+-./\r=";
    for (int i = 0; keypad[i]; i++)
      if (final == keypad[i]) {
        keys.push_back(static_cast<uint8_t>(typed[i]));
        return;
      }
  }
  // CSI A, CSI 1;5A, SS3 A, SS3 5A (an older form of the modifier).
  if (count > 2 || (count == 2 && params[0] != 1)) return;
  int mods = count == 2 ? modifiers(1) : (kind == 'O' && count == 1) ? modifiers(0) : 0;
  if (kind == '[' && count == 1 && !(given[0] && params[0] == 1)) return;
  EmitExtended(LetterKey(final), mods, keys);
}

void KeyDecoder::FinishX10Mouse(std::vector<MouseReport>* mice) {
  if (!mice) return;
  int b = bytes_[3] - 32;
  int column = bytes_[4] - 33;
  int row = bytes_[5] - 33;
  if (b < 0 || (b & (64 | 128))) return;
  if ((b & 3) == 3) {
    mouseButtons_ = 0;  // this form does not say which button was let go
  } else {
    mouseButtons_ |= ButtonBit(b & 3);
  }
  if (column < 0 || row < 0) return;
  mice->push_back({column, row, mouseButtons_});
}

}  // namespace platform
