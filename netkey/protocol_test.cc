// The datagram parser against a table of datagrams: text and its
// translation, each escape with good and bad arguments, the caret and ESC h
// replies, oversized, empty and binary datagrams.
#include "netkey/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "core/queue_codes.h"

namespace {

// Builds the string from an explicit count because the record's arrays carry no terminator and
// aren't initialised: only the first count bytes mean anything. A count of 0 gives an empty
// string, which is how a request without text or reply compares equal to "".
std::string Bytes(const uint8_t* bytes, int count) { return std::string(reinterpret_cast<const char*>(bytes), count); }

// One row: a datagram and everything the parser should leave in the record for it. The caret flag
// has no column, since the loop derives it from kind and reply. A rejected argument is written as
// None with value 0, because the parser stores a number only together with the kind that accepts
// it.
struct Case {
  const char* name;
  // A literal converted on its own stops at its first NUL, so rows with a NUL inside pass the
  // length too; it has to count the bytes after the NUL, as in ESC g 4 0 NUL 9 9, which is 7. The
  // escape byte stands in a literal of its own where a hex digit follows, because "\x1b2" would be
  // read as one longer hex escape.
  std::string datagram;
  NetKind kind;
  int32_t value;
  std::string text;    // the queue's characters, for Text
  // The text as it was sent, not as translated: case is kept and bytes that can't be keyed stay
  // in, so "#^" expects "#" and CR LF although its text is empty.
  std::string reply;   // the reply datagram
};

// One-character strings, so that rows can join them with + and name a queue code instead of
// repeating its number. At least one operand of each first + must be a std::string; two bare
// literals can't be added.
const std::string ar(1, static_cast<char>(QueueAr)), sk(1, static_cast<char>(QueueSk)),
    sn(1, static_cast<char>(QueueUnderstood)), up(1, static_cast<char>(QueueSpeedUp)),
    down(1, static_cast<char>(QueueSpeedDown)), half(1, static_cast<char>(QueueHalfSpace)),
    sign(1, static_cast<char>(QueueNetworkSign));

// Each row is parsed into a record of its own and compared field by field. The tilde rows pin down
// when the half space is put: in "k~(a" it waits for both codes of the "(" and comes before the A,
// in "~+a" the speed step passes without using it up, and in "~~a b~" the last one, with no
// character after it, is put at the end of the text.
TEST(Datagram, TableOfRequests) {
  // Numeric settings are tried at their limits and one step beyond: speed takes 4 and 60 and
  // refuses 3 and 61. PTT lead differs, as 900 is accepted and becomes 50 while -1 is refused.
  const Case cases[] = {
      {"plain text, folded to upper case", "cq test", NetKind::Text, 0, "CQ TEST", ""},
      {"digits and the station's punctuation", "5nn 599 ?/,.=", NetKind::Text, 0, "5NN 599 ?/,.=", ""},
      {"prosigns with a station sign", "*<!=", NetKind::Text, 0, ar + sk + sn + "=", ""},
      {"prosigns of the network's own", "(&>", NetKind::Text, 0, sign + "(" + sign + "&" + sign + ">", ""},
      {"punctuation of the network's own", ":;@$'\"_)", NetKind::Text, 0,
       sign + ":" + sign + ";" + sign + "@" + sign + "$" + sign + "'" + sign + "\"" + sign + "_" + sign + ")", ""},
      {"a network sign among letters, and a half space after it", "k~(a", NetKind::Text, 0,
       "K" + sign + "(" + half + "A", ""},
      {"speed steps in place", "a++b-c", NetKind::Text, 0, "A" + up + up + "B" + down + "C", ""},
      {"half space after the character after the tilde", "ab~cd", NetKind::Text, 0, "ABC" + half + "D", ""},
      {"tildes in a row, and one at the end", "~~a b~", NetKind::Text, 0, "A" + half + half + " B" + half, ""},
      {"a tilde skips speed steps", "~+a", NetKind::Text, 0, up + "A" + half, ""},
      {"line ends, control codes, % and unkeyable bytes dropped", "a\r\n\x01\x13\x14\x1a%3#[]{}|\\`b\x80\xff",
       NetKind::Text, 0, "A3B", ""},
      {"TLF's CQ", "CQ CQ DX DE QX9ZZ QX9ZZ K\n", NetKind::Text, 0, "CQ CQ DX DE QX9ZZ QX9ZZ K", ""},
      {"caret: the text before it, replied once keyed", "cq de x^ignored", NetKind::Text, 0, "CQ DE X", "cq de x\r\n"},
      {"caret with nothing before it", "^abc", NetKind::None, 0, "", ""},
      {"caret after unkeyable text", "#^", NetKind::Text, 0, "", "#\r\n"},
      {"only dropped bytes", "\r\n%\x7f", NetKind::None, 0, "", ""},
      {"empty", "", NetKind::None, 0, "", ""},
      {"ESC alone", "\x1b", NetKind::None, 0, "", ""},
      {"ESC inside text is dropped", "a\x1b" "2b", NetKind::Text, 0, "A2B", ""},
      {"reset", "\x1b" "0", NetKind::Reset, 0, "", ""},
      {"speed", "\x1b" "224", NetKind::Speed, 24, "", ""},
      {"speed, lowest and highest", "\x1b" "24", NetKind::Speed, 4, "", ""},
      {"speed 60", "\x1b" "260", NetKind::Speed, 60, "", ""},
      {"speed with a line end", "\x1b" "230\r\n", NetKind::Speed, 30, "", ""},
      {"speed too low", "\x1b" "23", NetKind::None, 0, "", ""},
      {"speed too high", "\x1b" "261", NetKind::None, 0, "", ""},
      {"speed missing", "\x1b" "2", NetKind::None, 0, "", ""},
      {"speed not a number", "\x1b" "2abc", NetKind::None, 0, "", ""},
      {"speed with garbage after it", "\x1b" "224x", NetKind::None, 0, "", ""},
      // Numbers as strtol reads them: blanks and line ends before the sign.
      {"speed after a blank", "\x1b" "2 25", NetKind::Speed, 25, "", ""},
      {"speed after blanks, tabs and line ends", "\x1b" "2 \t\r\n\v\f30 ", NetKind::Speed, 30, "", ""},
      {"blanks before a sign", "\x1b" "2  +40", NetKind::Speed, 40, "", ""},
      {"a blank between sign and digits", "\x1b" "2+ 40", NetKind::None, 0, "", ""},
      {"only blanks", "\x1b" "2   ", NetKind::None, 0, "", ""},
      {"tone after a blank", "\x1b" "3 700", NetKind::Tone, 700, "", ""},
      {"PTT after a blank", "\x1b" "a 1", NetKind::Ptt, 1, "", ""},
      {"PTT lead after blanks", "\x1b" "d  10", NetKind::PttLead, 10, "", ""},
      {"negative PTT lead after a blank", "\x1b" "d -1", NetKind::None, 0, "", ""},
      {"tone", "\x1b" "3600", NetKind::Tone, 600, "", ""},
      {"tone off", "\x1b" "30", NetKind::Tone, 0, "", ""},
      {"tone too high", "\x1b" "34001", NetKind::None, 0, "", ""},
      {"tone negative", "\x1b" "3-5", NetKind::None, 0, "", ""},
      {"abort", "\x1b" "4", NetKind::Abort, 0, "", ""},
      {"exit", "\x1b" "5", NetKind::Exit, 0, "", ""},
      {"PTT on", "\x1b" "a1", NetKind::Ptt, 1, "", ""},
      {"PTT off", "\x1b" "a0", NetKind::Ptt, 0, "", ""},
      {"PTT with no value", "\x1b" "a", NetKind::None, 0, "", ""},
      {"PTT lead", "\x1b" "d20", NetKind::PttLead, 20, "", ""},
      {"PTT lead clipped to 50", "\x1b" "d900", NetKind::PttLead, 50, "", ""},
      {"PTT lead negative", "\x1b" "d-1", NetKind::None, 0, "", ""},
      {"reply request", "\x1b" "hcat", NetKind::ReplyRequest, 0, "", "hcat\r\n"},
      {"reply request without text", "\x1b" "h", NetKind::ReplyRequest, 0, "", "h\r\n"},
      {"weight", "\x1b" "725", NetKind::Weight, 25, "", ""},
      {"weight negative, after a blank", "\x1b" "7 -50", NetKind::Weight, -50, "", ""},
      {"weight, highest, with a line end", "\x1b" "7+50\r\n", NetKind::Weight, 50, "", ""},
      {"weight too high", "\x1b" "751", NetKind::None, 0, "", ""},
      {"weight too low", "\x1b" "7-51", NetKind::None, 0, "", ""},
      {"weight missing", "\x1b" "7", NetKind::None, 0, "", ""},
      {"tune for 10 s", "\x1b" "c10", NetKind::Tune, 10, "", ""},
      {"tune after blanks", "\x1b" "c  3", NetKind::Tune, 3, "", ""},
      {"tune 0: the end of one", "\x1b" "c0", NetKind::Tune, 0, "", ""},
      {"tune longer than 10 s", "\x1b" "c11", NetKind::None, 0, "", ""},
      {"tune negative", "\x1b" "c-1", NetKind::None, 0, "", ""},
      {"tune missing", "\x1b" "c", NetKind::None, 0, "", ""},
      {"tune not a number", "\x1b" "c5s", NetKind::None, 0, "", ""},
      {"volume", "\x1b" "g70", NetKind::Volume, 70, "", ""},
      {"volume after a blank, off", "\x1b" "g 0", NetKind::Volume, 0, "", ""},
      {"volume, highest", "\x1b" "g100", NetKind::Volume, 100, "", ""},
      {"volume too high", "\x1b" "g101", NetKind::None, 0, "", ""},
      {"volume negative", "\x1b" "g-1", NetKind::None, 0, "", ""},
      {"volume ends at a NUL", std::string("\x1b" "g40\0" "99", 7), NetKind::Volume, 40, "", ""},
      {"word mode", "\x1b" "61", NetKind::None, 0, "", ""},
      {"device", "\x1b" "8ttyS0", NetKind::None, 0, "", ""},
      {"sound system", "\x1b" "fp", NetKind::None, 0, "", ""},
      {"unknown escape", "\x1bz1", NetKind::None, 0, "", ""},
      // xlog's fixed 80-byte datagrams: the request, a NUL, leftovers.
      {"text ends at a NUL", std::string("CQ DE N0CALL\0TEST8 VOKH V5F/L", 30), NetKind::Text, 0, "CQ DE N0CALL", ""},
      {"a caret after the NUL is not seen", std::string("cq\0de^", 6), NetKind::Text, 0, "CQ", ""},
      {"speed ends at a NUL", std::string("\x1b" "230\0junk", 9), NetKind::Speed, 30, "", ""},
      {"reply text ends at a NUL", std::string("\x1b" "hcat\0dog", 9), NetKind::ReplyRequest, 0, "", "hcat\r\n"},
      {"a NUL first: nothing", std::string("\0abc", 4), NetKind::None, 0, "", ""},
  };
  for (const Case& c : cases) {
    NetRequest request;
    // size() counts NULs inside the string, so the parser gets the leftovers too and has to find
    // the end itself. For the empty row it is 0, and the parser returns before it looks at the
    // first byte.
    ParseDatagram(reinterpret_cast<const uint8_t*>(c.datagram.data()), c.datagram.size(), request);
    EXPECT_EQ(request.kind, c.kind) << c.name;
    EXPECT_EQ(Bytes(request.text, request.textLength), c.text) << c.name;
    EXPECT_EQ(request.value, c.value) << c.name;
    EXPECT_EQ(Bytes(request.reply, request.replyLength), c.reply) << c.name;
    // A reply alone doesn't imply a caret, since ESC h fills one too; hence the test for Text. For
    // "^abc" both sides are false: with nothing before the caret the parser clears the flag again.
    EXPECT_EQ(request.caret, c.kind == NetKind::Text && !c.reply.empty()) << c.name;
  }
}

// A request reuses the record: nothing of the one before it is left.
TEST(Datagram, NothingCarriesOverFromTheRequestBefore) {
  // Shared by both calls on purpose; a fresh record would start with these fields cleared and
  // prove nothing.
  NetRequest request;
  // Leaves three characters of text, the caret flag set and a reply of 5 bytes, so the fields
  // checked below all start out non-zero.
  std::string first = "abc^";
  ParseDatagram(reinterpret_cast<const uint8_t*>(first.data()), first.size(), request);
  // Abort sets nothing but the kind, so the zeros below can only come from the reset at the start
  // of ParseDatagram.
  std::string second = "\x1b" "4";
  ParseDatagram(reinterpret_cast<const uint8_t*>(second.data()), second.size(), request);
  EXPECT_EQ(request.kind, NetKind::Abort);
  // Only the lengths are reset; the old bytes stay in the arrays, and readers must go by the
  // length.
  EXPECT_EQ(request.textLength, 0);
  EXPECT_EQ(request.replyLength, 0);
  EXPECT_FALSE(request.caret);
}

// The longest datagrams, the worst for growth: every byte doubles.
TEST(Datagram, FullDatagramsFitTheirRecord) {
  NetRequest request;
  // Each "(" becomes two codes, so 256 of them make 512, exactly MaxRequestText.
  std::string kn(MaxDatagramBytes, '(');
  ParseDatagram(reinterpret_cast<const uint8_t*>(kn.data()), kn.size(), request);
  EXPECT_EQ(request.textLength, MaxRequestText);
  // No character ever follows, so all 256 half spaces are held in the counter and put after the
  // loop, one code each.
  std::string tildes(MaxDatagramBytes, '~');
  ParseDatagram(reinterpret_cast<const uint8_t*>(tildes.data()), tildes.size(), request);
  EXPECT_EQ(request.textLength, MaxDatagramBytes);
  // ESC and h take two bytes and leave 254 for the text; the reply is h, those 254 and CR LF, 257
  // in all.
  std::string reply = "\x1bh" + std::string(MaxDatagramBytes - 2, 'x');
  ParseDatagram(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), request);
  EXPECT_EQ(request.replyLength, MaxDatagramBytes + 1);
  // The caret has to be the 256th byte to be seen. The 255 before it and CR LF again make 257.
  std::string caret(MaxDatagramBytes - 1, 'e');
  caret += '^';
  ParseDatagram(reinterpret_cast<const uint8_t*>(caret.data()), caret.size(), request);
  EXPECT_EQ(request.replyLength, MaxDatagramBytes + 1);
}

// A longer datagram is read as its first MaxDatagramBytes bytes, cut where
// they end: inside a multi-byte character, an escape's number, a reply.
TEST(Datagram, ALongerDatagramIsReadAsItsFirstBytes) {
  // The columns of Case without a note on each; the datagrams here run past the limit.
  struct Cut {
    const char* name;
    std::string datagram;
    NetKind kind;
    int32_t value;
    std::string text, reply;
  };
  // Fills all but the last byte that is read, so in the rows below the first byte appended is the
  // 256th and the second falls away. A255 is the same run after folding.
  const std::string a255(MaxDatagramBytes - 1, 'a'), A255(MaxDatagramBytes - 1, 'A');
  // ESC, "2" and these 253 blanks make 255 bytes, so of "45" only the 4 is read, which is itself a
  // valid speed. One blank more and no digit is left, which gives None.
  const std::string blanks(MaxDatagramBytes - 3, ' ');
  const Cut cuts[] = {
      {"text cut after 256", std::string(300, 'e'), NetKind::Text, 0, std::string(MaxDatagramBytes, 'E'), ""},
      {"the 257th byte is not read", a255 + "bc", NetKind::Text, 0, A255 + "B", ""},
      {"a caret past the cut is not seen", a255 + "b^", NetKind::Text, 0, A255 + "B", ""},
      {"a caret at the cut is", a255 + "^zz", NetKind::Text, 0, A255, a255 + "\r\n"},
      {"a two-byte character split by the cut", a255 + "\xc3\xa9", NetKind::Text, 0, A255, ""},
      {"a speed whose digits the cut splits: 45 read as 4", "\x1b" "2" + blanks + "45", NetKind::Speed, 4, "", ""},
      {"a speed whose digits lie past the cut", "\x1b" "2" + blanks + " 25", NetKind::None, 0, "", ""},
      {"a reply request cut", "\x1bh" + std::string(300, 'x'), NetKind::ReplyRequest, 0, "",
       "h" + std::string(MaxDatagramBytes - 2, 'x') + "\r\n"},
  };
  for (const Cut& c : cuts) {
    NetRequest request;
    // The full size is passed, 300 and more in some rows; the parser does the cutting, and does it
    // before it looks for a NUL.
    ParseDatagram(reinterpret_cast<const uint8_t*>(c.datagram.data()), c.datagram.size(), request);
    EXPECT_EQ(request.kind, c.kind) << c.name;
    EXPECT_EQ(request.value, c.value) << c.name;
    EXPECT_EQ(Bytes(request.text, request.textLength), c.text) << c.name;
    // For the caret past the cut this is the check that tells: kind and text would be the same had
    // it been seen, but the reply must be empty.
    EXPECT_EQ(Bytes(request.reply, request.replyLength), c.reply) << c.name;
  }
}

}  // namespace
