// The queue interpreter: patterns through the key line, escapes with slots
// and the greeting, dropped characters and overflow.
#include "transmitter/queue.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/keyline_trace.h"
#include "transmitter/keyer.h"

using QueueTest = TransmitterTest;

static std::string QueueText() {
  return std::string(reinterpret_cast<const char*>(station.txQueue.chars), station.txQueue.length);
}

// The elements a text keys, as dots and dashes with letter gaps as spaces,
// read from the key line at the start-up timing.
static std::string Keyed(const std::vector<int>& runs) {
  std::string out;
  for (size_t i = 0; i < runs.size(); i++) {
    // Even runs are key-down times and odd ones gaps. A mark of any other length becomes "?" and
    // fails the comparison. Gaps below 45 ticks separate elements and add nothing; a space adds
    // its own letter gap to the one ending the letter before it, hence the second threshold at 89.
    if (i % 2 == 0) out += runs[i] == 14 ? "." : runs[i] == 42 ? "-" : "?";
    else if (runs[i] >= 45) out += runs[i] >= 89 ? " / " : " ";
  }
  return out;
}

TEST_F(QueueTest, EveryCharacterKeysItsPattern) {
  const char* keyed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789?=/,.";
  for (const char* p = keyed; *p; p++) {
    // Assign replaces the text but not the step, and a leftover step would start the new pattern
    // partway through.
    station.txElementStep = 0;
    uint8_t ch = static_cast<uint8_t>(*p);
    station.txQueue.Assign(&ch, 1);
    std::string got = Keyed(TraceKeyLine(TxPort()).runs);
    EXPECT_EQ(got, CharacterPattern(ch)) << "character " << *p;
  }
  EXPECT_STREQ(CharacterPattern('E'), ".");
  EXPECT_STREQ(CharacterPattern('?'), "..--..");
  EXPECT_STREQ(CharacterPattern(','), "--..--");
  EXPECT_STREQ(CharacterPattern('0'), "-----");
  // Control codes stand for procedural signs, each keyed as one pattern with no letter gap inside.
  EXPECT_STREQ(CharacterPattern(9), "...-.");
  EXPECT_STREQ(CharacterPattern(19), "...-.-");
  EXPECT_STREQ(CharacterPattern(1), ".-.-.");
}

TEST_F(QueueTest, CharactersOutsideTheFormatAreDroppedInOneSilentTick) {
  // The colon has a pattern only behind QueueNetworkSign; alone it is dropped like the rest.
  for (uint8_t ch : {uint8_t('-'), uint8_t('!'), uint8_t(200), uint8_t(13), uint8_t(':')}) {
    station.txQueue.Assign(&ch, 1);
    station.txQueue.Append('E');
    RunTicks(1);
    EXPECT_EQ(QueueText(), "E") << "character " << int(ch);
    EXPECT_EQ(TxPort().ControlLines(), 0);
  }
}

TEST_F(QueueTest, EscapeNamingASlotKeysTheSlotAfterOneSilentTick) {
  // The digit 1 picks macroSlots[2], since '1' - '0' + 1 = 2. Expansion uses up the whole tick, so
  // the first dot waits for the next one.
  Queue("%1");
  RunTicks(1);
  EXPECT_EQ(QueueText(), "599");
  EXPECT_EQ(TxPort().ControlLines(), 0);
  EXPECT_EQ(Keyed(TraceKeyLine(TxPort()).runs), "..... ----. ----.");
}

TEST_F(QueueTest, EscapeLettersNameSlotsAndTheGreeting) {
  // Each slot holds its own number, so the result shows which index the letter chose: 0 to 9 give
  // 1 to 10, A to E give 11 to 15. The letter is not folded to upper case, so "%a" names nothing
  // and both characters vanish.
  for (int slot = 1; slot <= 15; slot++) station.macroSlots[slot].Assign(("S" + std::to_string(slot)).c_str());
  struct Case {
    const char* queue;
    std::string after;
  } cases[] = {
      {"%0X", "S1X"},   {"%9X", "S10X"}, {"%AX", "S11X"}, {"%EX", "S15X"},
      {"%aX", "X"},     {"%GX", "X"},    {"%%X", "X"},    {"% X", "X"},
  };
  for (const Case& c : cases) {
    Queue(c.queue);
    RunTicks(1);
    EXPECT_EQ(QueueText(), c.after) << "queue " << c.queue;
  }
  // The greeting follows the clock, so any of the three is accepted here.
  Queue("%FX");
  RunTicks(1);
  std::string greeting = QueueText();
  ASSERT_EQ(greeting.size(), 3u);
  EXPECT_TRUE(greeting == "GMX" || greeting == "GAX" || greeting == "GEX") << greeting;
  station.macroSlots[5].Clear();
  Queue("%4X");  // an empty slot inserts nothing
  RunTicks(1);
  EXPECT_EQ(QueueText(), "X");
}

TEST(Greeting, ByTimeOfDay) {
  // Each pair straddles a boundary in minutes since midnight: 0 and 1, 719 and 720, 1139 and 1140.
  struct Case {
    int hour, minute;
    const char* greeting;
  } cases[] = {{0, 0, "GE"},   {0, 1, "GM"},   {11, 59, "GM"}, {12, 0, "GA"},
               {18, 59, "GA"}, {19, 0, "GE"},  {23, 59, "GE"}};
  for (const Case& c : cases)
    EXPECT_TRUE(GreetingFor(c.hour, c.minute).Equals(c.greeting)) << c.hour << ":" << c.minute;
}

TEST_F(QueueTest, ExpansionPastTheQueueLengthLosesTheEnd) {
  station.macroSlots[4].Assign(std::string(45, 'M').c_str());
  // Behind the escape stand 248 characters. With the slot's 45 that makes 293, so the cut at 255
  // keeps 210 of them and loses the last 38.
  std::string text = "%3";
  for (int i = 0; i < 248; i++) text += static_cast<char>('A' + i % 26);
  Queue(text.c_str());
  ASSERT_EQ(station.txQueue.length, 250);
  RunTicks(1);
  ASSERT_EQ(station.txQueue.length, 255);
  EXPECT_EQ(QueueText(), std::string(45, 'M') + text.substr(2, 210));
}

TEST_F(QueueTest, SelfNamingMacroNeverEmptiesUntilStopped) {
  station.macroSlots[4].Assign("%3");
  Queue("%3");
  // One expansion per tick puts the same two characters back, so the tick itself still ends.
  RunTicks(500);
  EXPECT_EQ(QueueText(), "%3");
  EXPECT_EQ(TxPort().ControlLines(), 0);
  StopTransmit();
  EXPECT_TRUE(station.txQueue.Empty());
}

// A "%" with nothing behind it waits for its letter; it never takes
// anything but the queue's own next character.
TEST_F(QueueTest, LoneEscapeWaitsForItsLetter) {
  Queue("%");
  RunTicks(50);
  EXPECT_EQ(QueueText(), "%");
  EXPECT_EQ(TxPort().ControlLines(), 0);
  // Appending brings the length to 2, which lets ExpandEscape go on.
  station.txQueue.Append('1');
  RunTicks(1);
  EXPECT_EQ(QueueText(), "599");
}

TEST_F(QueueTest, LowerCaseIsKeyedAsUpperCase) {
  EXPECT_EQ(Send("cq"), Send("CQ"));
}

TEST_F(QueueTest, NextCharacterRemovesTheFrontAndResetsTheStepOnly) {
  Queue("AB");
  // Both start nonzero to tell the field that is reset from the one left alone.
  station.txElementStep = 3;
  station.txElementTicks = 2;
  NextCharacter();
  EXPECT_EQ(QueueText(), "B");
  EXPECT_EQ(station.txElementStep, 0);
  EXPECT_EQ(station.txElementTicks, 2);
}
