// The key decoder against what terminals send: every key of the table,
// Esc timing, unknown sequences, UTF-8, meta bytes and mouse reports.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

#include <string>
#include <vector>

namespace platform {
namespace {

using Keys = std::vector<uint8_t>;

struct Decoded {
  Keys keys;
  std::vector<MouseReport> mice;
  bool pending;
  bool altSendsEscape;  // what the decoder knows of the terminal after
};

// Feeds the bytes in one go, then (if flush) lets the escape delay pass; the
// decoder starts knowing whether the terminal sends Alt as an ESC prefix.
Decoded Decode(const std::string& bytes, bool flush = true, bool altSendsEscape = false) {
  KeyDecoder decoder;
  decoder.SetAltSendsEscape(altSendsEscape);
  Decoded out;
  for (unsigned char b : bytes) decoder.Feed(b, out.keys, &out.mice);
  out.pending = decoder.Pending();
  if (flush) decoder.Flush(out.keys);
  out.altSendsEscape = decoder.AltSendsEscape();
  return out;
}

struct KeyCase {
  const char* name;
  std::string sent;
  Keys keys;
};

Keys Ext(int scan) { return {0, static_cast<uint8_t>(scan)}; }

// Alt-c as a terminal that does not send Alt as an ESC prefix sends it: the
// byte 0x80 | c, or that byte's character in UTF-8 (taken as Alt-c for the
// letters and the control characters).
std::string MetaByte(char c) { return std::string(1, static_cast<char>(0x80 | c)); }
std::string MetaUtf8(char c) {
  unsigned u = 0x80u | static_cast<unsigned char>(c);
  return {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
}

std::vector<KeyCase> KeyTable() {
  std::vector<KeyCase> t = {
      {"Enter", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"Esc alone", "\x1b", {27}},
      {"Backspace", "\x08", {8}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Tab", "\t", {9}},
      {"Ctrl-A", "\x01", {1}},
      {"Ctrl-S", "\x13", {19}},
      {"Ctrl-Q", "\x11", {17}},
      {"Ctrl-T", "\x14", {20}},
      {"Ctrl-@", std::string(1, '\0'), Ext(3)},
      {"Space", " ", {32}},
      {"letters and digits", "aZ09", {'a', 'Z', '0', '9'}},
      {"Shift-Tab", "\x1b[Z", Ext(15)},
      // Function keys, xterm and VT220 forms.
      {"F1 SS3", "\x1bOP", Ext(59)},
      {"F2 SS3", "\x1bOQ", Ext(60)},
      {"F3 SS3", "\x1bOR", Ext(61)},
      {"F4 SS3", "\x1bOS", Ext(62)},
      {"F1 tilde", "\x1b[11~", Ext(59)},
      {"F2 tilde", "\x1b[12~", Ext(60)},
      {"F3 tilde", "\x1b[13~", Ext(61)},
      {"F4 tilde", "\x1b[14~", Ext(62)},
      {"F5", "\x1b[15~", Ext(63)},
      {"F6", "\x1b[17~", Ext(64)},
      {"F7", "\x1b[18~", Ext(65)},
      {"F8", "\x1b[19~", Ext(66)},
      {"F9", "\x1b[20~", Ext(67)},
      {"F10", "\x1b[21~", Ext(68)},
      {"F11", "\x1b[23~", Ext(133)},
      {"F12", "\x1b[24~", Ext(134)},
      // Linux console.
      {"F1 linux", "\x1b[[A", Ext(59)},
      {"F2 linux", "\x1b[[B", Ext(60)},
      {"F3 linux", "\x1b[[C", Ext(61)},
      {"F4 linux", "\x1b[[D", Ext(62)},
      {"F5 linux", "\x1b[[E", Ext(63)},
      // Modified function keys.
      {"Shift-F1", "\x1b[1;2P", Ext(84)},
      {"Ctrl-F1", "\x1b[1;5P", Ext(94)},
      {"Alt-F1", "\x1b[1;3P", Ext(104)},
      {"Ctrl-F4", "\x1b[1;5S", Ext(97)},
      {"Ctrl-F1 old SS3", "\x1bO5P", Ext(94)},
      {"Shift-F5", "\x1b[15;2~", Ext(88)},
      {"Shift-F10", "\x1b[21;2~", Ext(93)},
      {"Ctrl-F9", "\x1b[20;5~", Ext(102)},
      {"Ctrl-F10", "\x1b[21;5~", Ext(103)},
      {"Alt-F9", "\x1b[20;3~", Ext(112)},
      {"Alt-F10", "\x1b[21;3~", Ext(113)},
      {"Ctrl-Alt-F9 is Alt", "\x1b[20;7~", Ext(112)},
      {"Ctrl-Shift-F9 is Ctrl", "\x1b[20;6~", Ext(102)},
      {"Shift-F11", "\x1b[23;2~", Ext(135)},
      {"Ctrl-F12", "\x1b[24;5~", Ext(138)},
      {"Alt-F12", "\x1b[24;3~", Ext(140)},
      {"Ctrl-F9 rxvt", "\x1b[20^", Ext(102)},
      // Cursor and editing keys.
      {"Up CSI", "\x1b[A", Ext(72)},
      {"Down CSI", "\x1b[B", Ext(80)},
      {"Right CSI", "\x1b[C", Ext(77)},
      {"Left CSI", "\x1b[D", Ext(75)},
      {"Up SS3", "\x1bOA", Ext(72)},
      {"Down SS3", "\x1bOB", Ext(80)},
      {"Right SS3", "\x1bOC", Ext(77)},
      {"Left SS3", "\x1bOD", Ext(75)},
      {"Shift-Up", "\x1b[1;2A", Ext(72)},
      {"Shift-Left", "\x1b[1;2D", Ext(75)},
      {"Ctrl-Left", "\x1b[1;5D", Ext(115)},
      {"Ctrl-Right", "\x1b[1;5C", Ext(116)},
      {"Alt-Up", "\x1b[1;3A", Ext(152)},
      {"Home CSI H", "\x1b[H", Ext(71)},
      {"Home SS3 H", "\x1bOH", Ext(71)},
      {"Home 1~", "\x1b[1~", Ext(71)},
      {"Home 7~", "\x1b[7~", Ext(71)},
      {"End CSI F", "\x1b[F", Ext(79)},
      {"End SS3 F", "\x1bOF", Ext(79)},
      {"End 4~", "\x1b[4~", Ext(79)},
      {"End 8~", "\x1b[8~", Ext(79)},
      {"Ctrl-Home", "\x1b[1;5H", Ext(119)},
      {"Ctrl-End", "\x1b[1;5F", Ext(117)},
      {"Ins", "\x1b[2~", Ext(82)},
      {"Del", "\x1b[3~", Ext(83)},
      {"PgUp", "\x1b[5~", Ext(73)},
      {"PgDn", "\x1b[6~", Ext(81)},
      {"Ctrl-PgUp", "\x1b[5;5~", Ext(132)},
      {"Ctrl-Del", "\x1b[3;5~", Ext(147)},
      {"Shift-Del", "\x1b[3;2~", Ext(83)},
      // Keypad in application mode.
      {"keypad 5", "\x1bOu", {'5'}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad plus", "\x1bOk", {'+'}},
      // Alt with digits and punctuation.
      {"Alt-0", "\x1b"
                "0",
       Ext(129)},
      {"Alt--", "\x1b-", Ext(130)},
      {"Alt-=", "\x1b=", Ext(131)},
      {"Alt-Enter", "\x1b\r", Ext(28)},
      {"Alt-Backspace", "\x1b\x7f", Ext(14)},
      {"Alt-! as Alt-1", "\x1b!", Ext(120)},
      // Meta bytes, and their characters in UTF-8, as ESC and the character.
      {"Alt-Enter meta", "\x8d", Ext(28)},
      {"Alt-Enter meta UTF-8", "\xc2\x8d", Ext(28)},
      {"Alt-Backspace meta", "\xff", Ext(14)},
      {"Alt-Backspace as BS meta", "\x88", Ext(14)},
      {"Alt-0 meta", "\xb0", Ext(129)},
      {"Alt-- meta", "\xad", Ext(130)},
      {"Alt-= meta", "\xbd", Ext(131)},
      {"Alt-/ meta", "\xaf", Ext(53)},
      {"Alt-[ meta", "\xdb", Ext(26)},
      {"Alt-Shift-O meta", "\xcf", Ext(24)},
      {"Alt-Shift-O meta UTF-8", "\xc3\x8f", Ext(24)},
  };
  // Alt-letters, either case, by the PC's scan codes.
  const char* rows = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  static std::vector<std::string> names;
  names.reserve(200);
  for (int i = 0; rows[i]; i++) {
    char upper = rows[i], lower = static_cast<char>(rows[i] + 32);
    names.push_back(std::string("Alt-") + lower);
    t.push_back({names.back().c_str(), std::string("\x1b") + lower, Ext(scans[i])});
    names.push_back(std::string("Alt-Shift-") + upper);
    t.push_back({names.back().c_str(), std::string("\x1b") + upper, Ext(scans[i])});
    for (char c : {lower, upper}) {
      std::string name = std::string("Alt-") + (c == upper ? "Shift-" : "") + c;
      names.push_back(name + " meta");
      t.push_back({names.back().c_str(), MetaByte(c), Ext(scans[i])});
      names.push_back(name + " meta UTF-8");
      t.push_back({names.back().c_str(), MetaUtf8(c), Ext(scans[i])});
    }
  }
  for (int d = 1; d <= 9; d++) {
    char digit = static_cast<char>('0' + d);
    names.push_back("Alt-" + std::to_string(d));
    t.push_back({names.back().c_str(), std::string("\x1b") + digit, Ext(119 + d)});
    names.push_back("Alt-" + std::to_string(d) + " meta");
    t.push_back({names.back().c_str(), MetaByte(digit), Ext(119 + d)});
  }
  return t;
}

TEST(KeyDecoder, EveryKeyOfTheTable) {
  for (const KeyCase& c : KeyTable()) {
    Decoded d = Decode(c.sent);
    EXPECT_EQ(d.keys, c.keys) << c.name;
    EXPECT_TRUE(d.mice.empty()) << c.name;
  }
}

// Keys that arrive together in one read stay apart: each key of the table,
// a letter, and the key again.
TEST(KeyDecoder, KeysInARowStayApart) {
  for (const KeyCase& c : KeyTable()) {
    // Esc, and Alt-Shift-O (ESC O, the start of an SS3 sequence), are told
    // apart from what follows only by the delay.
    if (c.sent == "\x1b" || c.sent == "\x1bO") continue;
    Decoded d = Decode(c.sent + "x" + c.sent);
    Keys want = c.keys;
    want.push_back('x');
    want.insert(want.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(d.keys, want) << c.name;
  }
}

TEST(KeyDecoder, EscapeWaitsForTheDelay) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed(27, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.PendingDelayMilliseconds(), EscapeDelayMilliseconds);
  decoder.Flush(keys);
  EXPECT_EQ(keys, Keys{27});
  EXPECT_FALSE(decoder.Pending());
  // Esc, the delay, then y: Esc and y, not Alt-Y.
  decoder.Feed('y', keys);
  EXPECT_EQ(keys, (Keys{27, 'y'}));
}

TEST(KeyDecoder, EscEscIsEscThenTheRest) {
  EXPECT_EQ(Decode("\x1b\x1b").keys, (Keys{27, 27}));
  EXPECT_EQ(Decode("\x1b\x1bx").keys, (Keys{27, 0, 45}));
  EXPECT_EQ(Decode("\x1b\x1b[A").keys, (Keys{27, 0, 72}));
}

TEST(KeyDecoder, PartialSequencesWaitLongerAndAreDroppedOnTimeout) {
  struct {
    const char* sent;
    int delay;
    Keys afterFlush;
  } cases[] = {
      {"\x1bO", EscapeDelayMilliseconds, Ext(24)},  // Alt-O
      {"\x1b[", SequenceDelayMilliseconds, Ext(26)},  // Alt-[
      {"\x1b[1;5", SequenceDelayMilliseconds, {}},
      {"\x1b[<0;10", SequenceDelayMilliseconds, {}},
      {"\x1b[M ", SequenceDelayMilliseconds, {}},
      {"\xc3", SequenceDelayMilliseconds, Ext(46)},  // Alt-Shift-C with the meta bit
      {"\xe2\x94", SequenceDelayMilliseconds, Ext(48)},  // Alt-b, then Alt-Ctrl-T: no key
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    Keys keys;
    for (const char* p = c.sent; *p; p++) decoder.Feed(static_cast<uint8_t>(*p), keys);
    EXPECT_TRUE(keys.empty()) << c.sent;
    EXPECT_TRUE(decoder.Pending()) << c.sent;
    EXPECT_EQ(decoder.PendingDelayMilliseconds(), c.delay) << c.sent;
    decoder.Flush(keys);
    EXPECT_EQ(keys, c.afterFlush) << c.sent;
    EXPECT_FALSE(decoder.Pending());
    decoder.Feed('a', keys);
    EXPECT_EQ(keys.back(), 'a');
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const char* unknown[] = {
      "\x1b[99~",       // no such key number
      "\x1b[I",         // focus in
      "\x1b[O",         // focus out
      "\x1b[200~",      // bracketed paste start
      "\x1b[27;5;13~",  // xterm's modifyOtherKeys
      "\x1b[13;5u",     // CSI u
      "\x1b[?1;2c",     // device attributes
      "\x1b[1;2$p",     // intermediates
      "\x1b[5A",        // parameter that is no modifier form
      "\x1bOz",         // SS3 final without meaning
      "\x1b\x01",       // Ctrl-Alt-A: no PC code
      "\x1b[1;2;3;4;5;6A",
      "\x1b[12345678901234567890123456789012345678901234567890~",  // longer than any key
  };
  for (const char* s : unknown) {
    Decoded d = Decode(std::string(s) + "k");
    EXPECT_EQ(d.keys, Keys{'k'}) << s + 1;
  }
}

TEST(KeyDecoder, ControlByteBreaksASequenceAndCountsAlone) {
  EXPECT_EQ(Decode("\x1b[1;\r").keys, Keys{13});
  EXPECT_EQ(Decode("\x1b[1\x1b[A").keys, Ext(72));
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  struct {
    const char* sent;
    Keys keys;
  } cases[] = {
      {"\xc2\xb0", {0xF8}},          // degree, not Alt-0
      {"\xc2\xb2", {0xFD}},          // superscript two, not Alt-2
      {"\xc2\xa3", {0x9C}},          // pound, not Alt-3 (as Alt-#)
      {"\xc2\xa1", {0xAD}},          // inverted exclamation, not Alt-1 (as Alt-!)
      {"\xc2\xb5", {0xE6}},          // micro, not Alt-5
      {"\xc2\xa0", {0xFF}},          // no-break space
      {"\xc3\x9c", {0x9A}},          // U with diaeresis, not Alt-backslash
      {"\xc3\xbc", {0x81}},          // u with diaeresis, not Alt-|
      {"\xc3\x9f", {0xE1}},          // sharp s, not Alt-_
      {"\xc3\xa0", {0x85}},          // a with grave, not Alt-`
      {"\xc3\xbf", {0x98}},          // y with diaeresis, not Alt-Backspace
      {"\xce\xb1", {0xE0}},          // alpha
      {"\xc6\x92", {0x9F}},          // florin
      {"\xe2\x96\x91", {0xB0}},      // light shade
      {"\xe2\x94\x80", {0xC4}},      // box horizontal
      {"\xe2\x82\xac", {}},          // euro: not in CP437, dropped
      {"\xf0\x9f\x98\x80", {}},      // emoji: dropped
      {"\xe2\x98\xba", {}},          // smiley is the glyph of code 1, not Ctrl-A
      {"\x1b\xce\xb1", {}},          // Alt with a non-ASCII character
      {"\x1b\xe2\x94\x80" "a", {'a'}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.sent).keys, c.keys) << c.sent;
}

// Every Alt-c a terminal may send with the meta bit as a byte is the key
// that ESC c is; so is its character in UTF-8 for the letters and the
// control characters, and is the typed character for the rest.
TEST(KeyDecoder, MetaFormsAreTheEscapeForms) {
  for (int c = 0; c < 128; c++) {
    if (c == 27) continue;  // ESC ESC is Esc twice; ESC with the meta bit names no key
    char ch = static_cast<char>(c);
    Keys escaped = Decode(std::string("\x1b") + ch).keys;
    EXPECT_EQ(Decode(MetaByte(ch)).keys, escaped) << "meta byte of " << c;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    Keys character;
    if (letter || c < 0x20) {
      character = escaped;
    } else if (int code = UnicodeToCp437(0x80u | static_cast<unsigned>(c)); code >= 32) {
      character = {static_cast<uint8_t>(code)};  // (the section sign is CP437's 21: not typed as Ctrl-U)
    }
    // The character comes whole: its key is there before the delay.
    Decoded now = Decode(MetaUtf8(ch), false);
    EXPECT_FALSE(now.pending) << c;
    EXPECT_EQ(now.keys, character) << "meta character of " << c;
  }
  EXPECT_EQ(Decode("\x9b").keys, Keys{});
  EXPECT_EQ(Decode(MetaUtf8(27)).keys, Keys{});
}

// Bytes that make no well-formed UTF-8 character are meta bytes, each an
// Alt key; what begins a character waits for the delay first.
TEST(KeyDecoder, BytesThatAreNoUtf8AreMetaBytes) {
  struct {
    const char* name;
    std::string sent;
    Keys beforeDelay, afterDelay;
  } cases[] = {
      {"Alt-h alone waits", "\xe8", {}, Ext(35)},
      {"Alt-h then a key", "\xe8x", {0, 35, 'x'}, {0, 35, 'x'}},
      {"Alt-t then Alt-h", "\xf4\xe8", {0, 20}, {0, 20, 0, 35}},
      {"Alt-h then Alt-1", "\xe8\xb1", {}, {0, 35, 0, 120}},
      {"Alt-Shift-C then a", "\xc3" "a", {0, 46, 'a'}, {0, 46, 'a'}},
      {"Alt-Shift-@ Alt-/", "\xc0\xaf", {0, 121, 0, 53}, {0, 121, 0, 53}},
      {"Alt-m Alt-space Alt-Ctrl-@", "\xed\xa0\x80", {0, 50}, {0, 50}},
      {"Alt-Ctrl-@ Alt-?", "\x80\xbf", {0, 53}, {0, 53}},
      {"Alt-x before an Esc", "\xf8\x1b", {0, 45}, {0, 45, 27}},
      {"Esc then a meta byte", "\x1b\xe8", {}, {}},
      {"Esc then a cut meta byte", "\x1b\xe8" "a", {'a'}, {'a'}},
      {"Esc then an invalid byte", "\x1b\xf8" "a", {'a'}, {'a'}},
  };
  for (const auto& c : cases) {
    Decoded waiting = Decode(c.sent, false);
    EXPECT_EQ(waiting.keys, c.beforeDelay) << c.name;
    EXPECT_EQ(Decode(c.sent).keys, c.afterDelay) << c.name;
    KeyDecoder decoder;
    Keys keys;
    for (unsigned char b : c.sent) decoder.Feed(b, keys);
    decoder.Flush(keys);
    decoder.Feed('k', keys);
    EXPECT_EQ(keys.back(), 'k') << c.name;
  }
}

// The terminal's answer about Alt as an ESC prefix: never keys, wherever
// it falls among them and however it is cut up; it says what the letters
// with the top bit are from then on.
TEST(KeyDecoder, AltModeReportIsNoKeyAndSaysWhatTopBitLettersAre) {
  const std::string oUmlaut = "\xc3\xb6";  // U+00F6, the byte Alt-v becomes
  struct {
    const char* name;
    std::string answer;
    bool known;      // the answer counts
    bool escapes;    // and says Alt comes as an ESC prefix
  } cases[] = {
      {"set", "\x1b[?1036;1$y", true, true},
      {"permanently set", "\x1b[?1036;3$y", true, true},
      {"not recognized", "\x1b[?1036;0$y", true, true},
      {"reset", "\x1b[?1036;2$y", true, false},
      {"permanently reset", "\x1b[?1036;4$y", true, false},
      {"leading zeros", "\x1b[?01036;01$y", true, true},
      {"another mode", "\x1b[?1035;1$y", false, false},
      {"another mode, reset", "\x1b[?1034;2$y", false, false},
      {"an ANSI mode", "\x1b[1036;1$y", false, false},
      {"an unknown state", "\x1b[?1036;5$y", false, false},
      {"no state", "\x1b[?1036$y", false, false},
      {"an empty state", "\x1b[?1036;$y", false, false},
      {"three parameters", "\x1b[?1036;1;1$y", false, false},
      {"a sub-parameter", "\x1b[?1036:2;1$y", false, false},
      {"no intermediate", "\x1b[?1036;1y", false, false},
      {"another intermediate", "\x1b[?1036;1#y", false, false},
      {"another final", "\x1b[?1036;1$p", false, false},
  };
  for (const auto& c : cases) {
    for (bool before : {false, true}) {
      bool after = c.known ? c.escapes : before;
      std::string name = std::string(c.name) + (before ? ", escapes before" : ", meta before");
      // Keys on both sides, the o-umlaut before and after it.
      Keys umlautBefore = before ? Keys{0x94} : Ext(47), umlautAfter = after ? Keys{0x94} : Ext(47);
      Keys want = {'a'};
      want.insert(want.end(), umlautBefore.begin(), umlautBefore.end());
      want.push_back('b');
      want.insert(want.end(), umlautAfter.begin(), umlautAfter.end());
      Decoded d = Decode("a" + oUmlaut + c.answer + "b" + oUmlaut, true, before);
      EXPECT_EQ(d.keys, want) << name;
      EXPECT_EQ(d.altSendsEscape, after) << name;
      // Cut anywhere: each part waits for the rest, nothing is typed.
      for (size_t cut = 1; cut < c.answer.size(); cut++) {
        KeyDecoder decoder;
        decoder.SetAltSendsEscape(before);
        Keys keys;
        for (size_t i = 0; i < cut; i++) decoder.Feed(static_cast<uint8_t>(c.answer[i]), keys);
        EXPECT_TRUE(decoder.Pending()) << name << " cut at " << cut;
        for (size_t i = cut; i < c.answer.size(); i++) decoder.Feed(static_cast<uint8_t>(c.answer[i]), keys);
        EXPECT_FALSE(decoder.Pending()) << name << " cut at " << cut;
        EXPECT_TRUE(keys.empty()) << name << " cut at " << cut;
        EXPECT_EQ(decoder.AltSendsEscape(), after) << name << " cut at " << cut;
      }
    }
  }
  // Until an answer comes, they are Alt keys: Alt-h from tmux in a stock
  // xterm, which answers nothing.
  KeyDecoder fresh;
  Keys keys;
  for (unsigned char b : std::string("\xc3\xa8")) fresh.Feed(b, keys);
  EXPECT_EQ(keys, Ext(35));
  EXPECT_FALSE(fresh.AltSendsEscape());
  // A later answer overrides an earlier one.
  EXPECT_FALSE(Decode("\x1b[?1036;1$y\x1b[?1036;2$y").altSendsEscape);
  EXPECT_TRUE(Decode("\x1b[?1036;2$y\x1b[?1036;0$y").altSendsEscape);
}

// Once Alt comes as an ESC prefix, a letter with the top bit is that letter;
// the C1 controls, the bytes that are no UTF-8 and the ESC-prefixed forms
// stay what they were.
TEST(KeyDecoder, TopBitLettersAreLettersWhenAltSendsEscape) {
  for (int c = 0; c < 128; c++) {
    if (c == 27) continue;
    char ch = static_cast<char>(c);
    Keys escaped = Decode(std::string("\x1b") + ch).keys;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    Keys character;
    int code = UnicodeToCp437(0x80u | static_cast<unsigned>(c));
    if (c < 0x20) {
      character = escaped;
    } else if (code >= 32) {
      character = {static_cast<uint8_t>(code)};
    }
    EXPECT_EQ(Decode(MetaUtf8(ch), true, true).keys, character) << "character of " << c;
    EXPECT_EQ(Decode(MetaUtf8(ch), true, false).keys, letter || c < 0x20 ? escaped : character)
        << "character of " << c << ", meta";
    EXPECT_EQ(Decode(MetaByte(ch), true, true).keys, escaped) << "meta byte of " << c;
    EXPECT_EQ(Decode("\x1b" + MetaUtf8(ch), true, true).keys, Keys{}) << "Esc and the character of " << c;
  }
  struct {
    const char* name;
    std::string sent;
    Keys keys;
  } words[] = {
      {"o-umlaut", "M\xc3\xb6ller", {'M', 0x94, 'l', 'l', 'e', 'r'}},
      {"e-acute", "Andr\xc3\xa9", {'A', 'n', 'd', 'r', 0x82}},
      {"A-umlaut", "\xc3\x84rger", {0x8E, 'r', 'g', 'e', 'r'}},
      {"o-slash, not in CP437", "Bj\xc3\xb8rn", {'B', 'j', 'r', 'n'}},
  };
  for (const auto& w : words) EXPECT_EQ(Decode(w.sent, true, true).keys, w.keys) << w.name;
}

TEST(KeyDecoder, SgrMouseReportsAreNotKeys) {
  Decoded d = Decode(
      "\x1b[<0;5;3M"     // left down at column 5, row 3
      "\x1b[<2;5;3M"     // right down as well
      "\x1b[<0;6;3m"     // left up
      "\x1b[<2;6;3m"     // right up
      "\x1b[<1;1;1M"     // middle down at the top left
      "\x1b[<1;80;25m"   // middle up at the bottom right
      "\x1b[<64;9;9M"    // wheel: nothing
      "\x1b[<4;2;2M"     // shift-left: still the left button
      "\x1b[<35;3;2M");  // motion with no button
  std::vector<MouseReport> want = {{4, 2, 1}, {4, 2, 3}, {5, 2, 2}, {5, 2, 0}, {0, 0, 4},
                                   {79, 24, 0}, {1, 1, 1}, {2, 1, 0}};
  EXPECT_EQ(d.mice, want);
  EXPECT_TRUE(d.keys.empty());
}

// With button-motion reporting the terminal sends the pointer's moves while
// a button is held, bit 32 set and one of the held buttons named: the
// position changes and every button held stays held.
TEST(KeyDecoder, SgrMotionMovesWithTheButtonsHeld) {
  Decoded d = Decode(
      "\x1b[<0;3;20M"    // left down on column 3, row 20
      "\x1b[<32;4;20M"   // dragged right
      "\x1b[<32;15;21M"  // and down
      "\x1b[<2;15;21M"   // right down as well
      "\x1b[<32;16;21M"  // moved, the left named: the right stays held
      "\x1b[<34;17;21M"  // moved, the right named: the left stays held
      "\x1b[<0;17;21m"   // left up
      "\x1b[<34;20;22M"  // moved with the right alone
      "\x1b[<50;21;22M"  // with Ctrl held
      "\x1b[<33;21;22M"  // the middle named: a button pressed unseen is held
      "\x1b[<2;21;22m"   // right up
      "\x1b[<1;21;22m"   // middle up
      "\x1b[<35;30;5M"); // motion with no button
  std::vector<MouseReport> want = {{2, 19, 1},  {3, 19, 1},  {14, 20, 1}, {14, 20, 3}, {15, 20, 3},
                                   {16, 20, 3}, {16, 20, 2}, {19, 21, 2}, {20, 21, 2}, {20, 21, 6},
                                   {20, 21, 4}, {20, 21, 0}, {29, 4, 0}};
  EXPECT_EQ(d.mice, want);
  EXPECT_TRUE(d.keys.empty());
}

TEST(KeyDecoder, X10MouseReportsAreNotKeys) {
  // Button byte 32 + b, then column and row each 32 + 1-based value.
  Decoded d = Decode(std::string("\x1b[M") + char(32 + 0) + char(33 + 10) + char(33 + 4) + "\x1b[M" +
                     char(32 + 3) + char(33 + 10) + char(33 + 4) + "\x1b[M" + char(32 + 2) + char(33) +
                     char(33) + "z");
  std::vector<MouseReport> want = {{10, 4, 1}, {10, 4, 0}, {0, 0, 2}};
  EXPECT_EQ(d.mice, want);
  EXPECT_EQ(d.keys, Keys{'z'});
}

// The X10 form's release names no button: a motion report after it gives
// back the button still held.
TEST(KeyDecoder, X10MotionMovesWithTheButtonsHeld) {
  auto report = [](int b, int column, int row) {
    return std::string("\x1b[M") + char(32 + b) + char(33 + column) + char(33 + row);
  };
  Decoded d = Decode(report(0, 2, 19) + report(32, 5, 19) + report(2, 5, 19) + report(3, 5, 19) +
                     report(34, 6, 20) + report(3, 6, 20));
  std::vector<MouseReport> want = {{2, 19, 1}, {5, 19, 1}, {5, 19, 3}, {5, 19, 0}, {6, 20, 2}, {6, 20, 0}};
  EXPECT_EQ(d.mice, want);
  EXPECT_TRUE(d.keys.empty());
}

}  // namespace
}  // namespace platform
