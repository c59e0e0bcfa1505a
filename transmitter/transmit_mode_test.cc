// Transmit mode driven a key at a time on the headless machine, with the
// key line read back from the transmit port's control register.
#include "transmitter/transmit_mode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/screen.h"
#include "platform/internal.h"
#include "station/log_form.h"
#include "station/receive_loop.h"
#include "station/startup.h"
#include "tests/keyline_trace.h"
#include "transmitter/keyer.h"
#include "transmitter/test_mode.h"
#include "tui/popup.h"

namespace {

constexpr uint8_t Esc = 27, Bs = 8;
std::vector<uint8_t> Scan(uint8_t code) { return {0, code}; }
constexpr uint8_t ScanF1 = 59, ScanF3 = 61, ScanUp = 72, ScanDel = 83, ScanAltH = 35, ScanAlt1 = 120;

std::string ScreenText(int column, int row, int count) {  // 1-based screen position
  std::string text;
  for (int i = 0; i < count; i++) text += static_cast<char>(GetCell(column - 1 + i, row - 1).ch);
  return text;
}

std::vector<Cell> WholeScreen() {
  std::vector<Cell> cells;
  for (int r = 0; r < ScreenRows; r++)
    for (int c = 0; c < ScreenColumns; c++) cells.push_back(GetCell(c, r));
  return cells;
}

class TransmitModeTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({"sim", "sim", "sim"}); }
  void Start(const std::vector<std::string>& ports) {
    StartTransmitterStation(ports);
    InitPopups();
    station.operatingMode = ModeReceive;
    DrawMainScreen();
    Window(1, 1, 80, 25);
    DrawStatusLine();
    receiveScreen = WholeScreen();
    EnterTransmitMode();
  }
  void TearDown() override { StopHeadless(); }
  // Queues the keys and handles them one key (with its scan code) at a time.
  void Keys(const std::vector<uint8_t>& keys) {
    PushKeys(keys);
    while (KeyPressed()) ASSERT_TRUE(TransmitKey());
  }
  void Type(const char* text) {
    std::vector<uint8_t> keys(text, text + std::strlen(text));
    Keys(keys);
  }
  std::string QueueText() const {
    return std::string(reinterpret_cast<const char*>(station.txQueue.chars), station.txQueue.length);
  }
  std::string EchoText() const {
    return std::string(reinterpret_cast<const char*>(station.txEcho + 1), station.txEchoCount);
  }
  uint8_t Com(int n) const { return ComPort(n).ControlLines(); }
  void Leave() {
    PushKeys({Esc});
    while (KeyPressed())
      if (!TransmitKey()) break;
    LeaveTransmitMode();
  }
  std::vector<Cell> receiveScreen;
};

TEST_F(TransmitModeTest, EnterAndLeaveRestoresTheScreenWithTheKeyLineUp) {
  EXPECT_EQ(station.operatingMode, ModeTransmit);
  EXPECT_NE(ScreenText(5, 2, 71).find(" *** TRANSMIT *** "), std::string::npos);
  EXPECT_EQ(PopupDepth(), 1);
  PushKeys({Esc});
  EXPECT_FALSE(TransmitKey());
  LeaveTransmitMode();
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(PopupDepth(), 0);
  EXPECT_TRUE(WholeScreen() == receiveScreen);
  EXPECT_EQ(Com(2), 0);
}

TEST_F(TransmitModeTest, TypedKeysAreFoldedShownQueuedAndRecorded) {
  Type("hello");
  Keys({'-', 13});
  Keys(Scan(75));  // Left arrow
  Type("\x01?");
  EXPECT_EQ(QueueText(), "HELLO\x01?");
  EXPECT_EQ(EchoText(), "HELLO\x01?");
  EXPECT_EQ(ScreenText(6, 3, 8), "HELLO\x01? ");
  // The keyer takes the front while typing goes on at the end.
  RunTicks(14);
  EXPECT_EQ(Com(2), 1);
}

TEST_F(TransmitModeTest, TypingIntoAFullQueueLosesTheKeyAndEveryKeyTypedAhead) {
  station.txQueue.Assign(std::string(255, 'E').c_str());
  PushKeys({'A', 'B', 'C'});
  ASSERT_TRUE(TransmitKey());
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(station.txQueue.length, 255);
  EXPECT_EQ(station.txEchoCount, 0);
  EXPECT_EQ(ScreenText(6, 3, 1), " ");
}

TEST_F(TransmitModeTest, BackspaceCases) {
  Keys({Bs});  // empty queue: nothing
  EXPECT_EQ(station.txEchoCount, 0);
  Type("AB");
  Keys({Bs});
  EXPECT_EQ(QueueText(), "A");
  EXPECT_EQ(EchoText(), "A");
  EXPECT_EQ(ScreenText(6, 3, 2), "A ");
  EXPECT_EQ(WhereX(), 2);
  // The only queued character is being keyed: removing it stops at once.
  RunTicks(5);
  ASSERT_EQ(Com(2), 1);
  Keys({Bs});
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(Com(2), 0);
  EXPECT_EQ(station.txElementStep, 0);
  EXPECT_EQ(station.txElementTicks, 0);
  // An expansion makes the queue longer than the echo: the count stops at 0.
  Type("%1");
  RunTicks(1);
  ASSERT_EQ(QueueText(), "599");
  Keys({Bs, Bs});
  EXPECT_EQ(QueueText(), "5");
  EXPECT_EQ(station.txEchoCount, 0);
  Keys({Bs});
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(station.txEchoCount, 0);
}

TEST_F(TransmitModeTest, BackspaceInTheFirstColumnErasesTheEndOfTheRowAbove) {
  Type(std::string(69, 'E').c_str());
  Type("T");
  ASSERT_EQ(ScreenText(6, 4, 1), "T");
  Keys({Bs});
  EXPECT_EQ(ScreenText(6, 4, 1), " ");
  Keys({Bs});
  EXPECT_EQ(ScreenText(74, 3, 1), " ");
  EXPECT_EQ(WhereX(), 69);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(TransmitModeTest, EchoStopsRecordingAtItsEndButTypingGoesOn) {
  station.txEchoCount = 2999;
  Type("AB");
  EXPECT_EQ(station.txEchoCount, 3000);
  EXPECT_EQ(station.txEcho[3000], 'A');
  EXPECT_EQ(QueueText(), "AB");
  EXPECT_EQ(ScreenText(6, 3, 2), "AB");
}

TEST_F(TransmitModeTest, DelThenUpReplaysTheEchoAndShowsTheSpeed) {
  Type("CQ DE");
  Keys(Scan(ScanDel));
  EXPECT_EQ(ScreenText(6, 3, 5), "     ");
  EXPECT_EQ(station.txEchoCount, 5);
  Keys(Scan(ScanUp));
  EXPECT_EQ(ScreenText(6, 3, 5), "CQ DE");
  EXPECT_EQ(ScreenText(63, 24, 12), "TX:  54/COM2");  // the start limits lie between 52 and 54
  EXPECT_EQ(PopupDepth(), 1);
  station.txSpeed = 138;
  SetSpeedTiming();
  Keys(Scan(ScanUp));
  Keys(Scan(ScanUp));
  EXPECT_EQ(ScreenText(67, 24, 3), "140");
  // The status line is the receive screen's own after leaving.
  Leave();
  Leave();
  EXPECT_EQ(ScreenText(67, 24, 3), "140");
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(TransmitModeTest, BufferKeyReplacesTheQueueWithASpaceAndTheBuffer) {
  station.buffers[3].Assign("CQ");
  Type("XYZ");
  Keys(Scan(ScanF3));
  EXPECT_EQ(QueueText(), " CQ");
  EXPECT_EQ(EchoText(), " CQ");
  EXPECT_EQ(ScreenText(6, 3, 6), "XYZ CQ");
  Keys(Scan(ScanF1));  // empty buffer: one word gap
  EXPECT_EQ(QueueText(), " ");
  station.buffers[2].Assign(std::string(255, 'B').c_str());
  Keys(Scan(ScanF1 + 1));
  EXPECT_EQ(station.txQueue.length, 255);
  EXPECT_EQ(station.txQueue.At(1), ' ');
}

// The station's stop handler, as the platform calls it where the
// foreground waits (the process stopped or continued, the terminal too
// small): the text being sent goes with the key line up, test mode's DTR
// goes down (the mode and its notice stay), and the next typed key lands in
// the TRANSMIT window where typing left off and is keyed alone.
TEST_F(TransmitModeTest, StopHandlerEndsTheSendingAndTestModeDtrAndTypingGoesOn) {
  LeaveTransmitMode();
  ToggleTestMode();
  EnterTransmitMode();
  Type("MMM");
  RunTicks(3);
  ASSERT_EQ(Com(2) & 1, 1);
  ASSERT_EQ(Com(3) & 1, 1);
  InstallStopHandler(StopKeying);
  platform::StopStationKeying();
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(Com(2) & 1, 0);
  EXPECT_EQ(Com(3) & 1, 0);
  EXPECT_TRUE(station.testMode);
  EXPECT_EQ(ScreenText(57, 12, 17), " *** T E S T *** ");
  Type("E");
  EXPECT_EQ(ScreenText(6, 3, 5), "MMME ");
  EXPECT_EQ(QueueText(), "E");
  KeyLineTrace trace = TraceKeyLine(ComPort(2));
  EXPECT_EQ(trace.runs.size(), 1u) << "one dot";
  EXPECT_EQ(Com(3) & 1, 0);
  // Alt-T twice (in receive mode) raises test mode's DTR again.
  LeaveTransmitMode();
  ToggleTestMode();
  ToggleTestMode();
  EXPECT_EQ(Com(3) & 1, 1);
}

TEST(TransmitModePorts, AltNAgainstTheNumberOfPorts) {
  for (int ports : {2, 3}) {
    std::vector<std::string> names(static_cast<size_t>(ports), "sim");
    StartTransmitterStation(names);
    InitPopups();
    DrawStatusLine();
    EnterTransmitMode();
    PushKeys(Scan(ScanAlt1 + 2));
    ASSERT_TRUE(TransmitKey());
    if (ports == 2) {
      EXPECT_FALSE(station.configDirty);
      EXPECT_EQ(station.txPort, ComPort(2));
      EXPECT_EQ(ScreenText(74, 24, 1), "2");
      EXPECT_EQ(ScreenText(67, 25, 11), std::string(11, '\xC4')) << "nothing chosen, nothing drawn";
    } else {
      EXPECT_TRUE(station.configDirty);
      EXPECT_EQ(station.txPort, ComPort(3));
      EXPECT_EQ(ScreenText(74, 24, 1), "3");
      EXPECT_EQ(ScreenText(66, 25, 12), "\xC4 COM3: sim ");
    }
    LeaveTransmitMode();
    StopHeadless();
  }
}

// The device of the transmit port chosen is named at once, and what is
// typed after goes on in the TRANSMIT window.
TEST_F(TransmitModeTest, ChosenPortNamesItsDeviceAndTypingGoesOn) {
  Start({"sim", "sim:loop"});
  Type("AB");
  Keys(Scan(ScanAlt1));
  EXPECT_EQ(ScreenText(66, 25, 12), "\xC4 COM1: sim ");
  Keys(Scan(ScanAlt1 + 1));
  EXPECT_EQ(ScreenText(61, 25, 17), "\xC4 COM2: sim:loop ");
  Type("C");
  EXPECT_EQ(ScreenText(6, 3, 3), "ABC");
  EXPECT_EQ(ScreenText(74, 24, 1), "2");
}

// The control register of the transmit port after every tick and after
// every key, for the safety cases.
class KeyLineSafetyTest : public TransmitModeTest {
 protected:
  void Ticks(int n, int port = 2) {
    for (int i = 0; i < n; i++) {
      RunTicks(1);
      log.push_back(Com(port));
    }
  }
  int DownTicks() const {
    int n = 0;
    for (uint8_t v : log) n += v & 1;
    return n;
  }
  std::vector<uint8_t> log;
};

// A buffer sent in the middle of a mark: the key goes up at once and the
// leading space is a whole letter gap with the key up.
TEST_F(KeyLineSafetyTest, BufferSentDuringAMarkReleasesBeforeTheGap) {
  station.buffers[1].Assign("E");
  Type("T");
  Ticks(10);
  ASSERT_EQ(Com(2), 1);
  Keys(Scan(ScanF1));
  EXPECT_EQ(Com(2), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  log.clear();
  Ticks(45);
  // Letter gap (43 ticks) and the removal of the space, then the dot of E.
  EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + 44), std::vector<uint8_t>(44, 0));
  EXPECT_EQ(log[44], 1);
  Ticks(20);
  EXPECT_EQ(DownTicks(), 14);
}

// The keyboard help releases the key line for its pause; the mark in
// progress is keyed again afterwards and keeps its length.
TEST_F(KeyLineSafetyTest, KeyboardHelpReleasesTheKeyLineForThePause) {
  Type("T");
  Ticks(10);
  ASSERT_EQ(Com(2), 1);
  PushKeys({0, ScanAltH, 'x'});
  ASSERT_TRUE(TransmitKey());
  log.push_back(Com(2));
  EXPECT_EQ(Com(2), 0);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  EXPECT_EQ(station.operatingMode, ModeTransmit);
  EXPECT_EQ(QueueText(), "T");
  Ticks(1);
  EXPECT_EQ(Com(2), 1);
  EXPECT_EQ(platform::SidetoneHertz(), 500);
  Ticks(80);
  EXPECT_EQ(DownTicks(), 42);
  EXPECT_TRUE(station.txQueue.Empty());
}

TEST_F(KeyLineSafetyTest, PortChangeDuringAMarkReleasesTheOldPortFirst) {
  Type("T");
  Ticks(10);
  ASSERT_EQ(Com(2), 1);
  Keys(Scan(ScanAlt1 + 1));  // the port already in use: the mark is not broken
  EXPECT_EQ(Com(2), 1);
  Keys(Scan(ScanAlt1));
  EXPECT_EQ(Com(2), 0);
  EXPECT_EQ(Com(1), 0);  // no register is written by the change itself
  EXPECT_EQ(ScreenText(74, 24, 1), "1");
  Ticks(1, 1);
  EXPECT_EQ(Com(1), 1);
  EXPECT_EQ(Com(2), 0);
}

TEST_F(KeyLineSafetyTest, LeavingInTheMiddleOfAMarkLeavesEveryPortUp) {
  Type("TTT");
  Ticks(10);
  ASSERT_EQ(Com(2), 1);
  Keys({Esc});
  EXPECT_EQ(Com(2), 0);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(ScreenText(6, 3, 3), "TTT");  // the window keeps its text
  Leave();
  log.clear();
  for (int n = 1; n <= 3; n++) EXPECT_EQ(Com(n), 0) << "COM" << n;
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  EXPECT_EQ(station.operatingMode, ModeReceive);
  Ticks(50);  // receive mode keys nothing
  EXPECT_EQ(DownTicks(), 0);
}

// A mouse view open above the TRANSMIT popup is closed before the popup is
// closed and reopened, so the stack stays in order.
TEST_F(TransmitModeTest, MouseViewIsClosedBeforeTheTransmitWindowIsRedrawn) {
  Type("AB");
  OpenPopup(1, 9, 48, 18, " * CURRENT BUFFER-1 TEXT * ", 9, 10);
  station.viewOpen = true;
  Keys(Scan(ScanUp));
  EXPECT_FALSE(station.viewOpen);
  EXPECT_EQ(PopupDepth(), 1);
  EXPECT_EQ(ScreenText(6, 3, 2), "AB");
  EXPECT_EQ(ScreenText(1, 9, 1), std::string(1, '\xDA'));  // the TEXT box is back
  OpenPopup(1, 9, 48, 18, " * CURRENT BUFFER-1 TEXT * ", 9, 10);
  station.viewOpen = true;
  Type("C");  // typed text lands in the TRANSMIT window, not the view
  EXPECT_EQ(ScreenText(6, 3, 3), "ABC");
  OpenPopup(1, 9, 48, 18, " * CURRENT BUFFER-1 TEXT * ", 9, 10);
  station.viewOpen = true;
  station.txQueue.Clear();
  PushKeys({Esc});
  EXPECT_FALSE(TransmitKey());
  LeaveTransmitMode();
  EXPECT_EQ(PopupDepth(), 0);
  // Everything but the status box (which now shows speed 54) is restored.
  std::vector<Cell> now = WholeScreen();
  for (size_t i = 0; i < 22 * 80; i++)
    EXPECT_TRUE(now[i] == receiveScreen[i]) << "cell " << i % 80 + 1 << "," << i / 80 + 1;
  EXPECT_EQ(ScreenText(67, 24, 3), " 54");
}

}  // namespace

namespace {

// The same safety cases on COM2's own log of every register change, so a
// raise and drop within one tick or one key would show too.
class LoggedKeyLineTest : public TransmitModeTest {
 protected:
  // A log of this process's own: ctest runs the cases side by side.
  void SetUp() override {
    log = ::testing::TempDir() + "tonekey_transmit_com2_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    Start({"sim", "sim:log=" + log, "sim"});
  }
  void TearDown() override {
    TransmitModeTest::TearDown();
    std::remove(log.c_str());
  }
  // (tick, value) of every change logged so far.
  std::vector<std::pair<long, int>> Changes() {
    std::vector<std::pair<long, int>> out;
    FILE* f = std::fopen(log.c_str(), "r");
    if (!f) return out;
    long tick, micros;
    unsigned value;
    while (std::fscanf(f, "%ld %ld %x", &tick, &micros, &value) == 3) out.push_back({tick, int(value)});
    std::fclose(f);
    return out;
  }
  std::string log;
};

TEST_F(LoggedKeyLineTest, NoGapIsKeyedAfterABufferHelpOrPortChangeInTheMiddleOfAMark) {
  station.buffers[1].Assign("E");
  Type("T");
  RunTicks(10);
  Keys(Scan(ScanF1));      // the T is cut short, key up
  RunTicks(44);            // the leading space: a letter gap and its removal
  PushKeys({0, ScanAltH, 'x'});
  RunTicks(1);             // E keys down
  ASSERT_TRUE(TransmitKey());
  RunTicks(5);
  Keys(Scan(ScanAlt1));    // E goes on on COM1
  RunTicks(40);
  Leave();
  std::vector<std::pair<long, int>> expected = {
      {1, 1}, {10, 0},     // T from its first tick until F1
      {55, 1}, {55, 0},    // E down, then up for the help before any tick
      {56, 1}, {60, 0},    // keyed again after the help; released for COM1
  };
  EXPECT_EQ(Changes(), expected);
  EXPECT_EQ(Com(1), 0);
  EXPECT_EQ(Com(2), 0);
}

// Alt-L opens the log form over the TRANSMIT window; the tick keys the
// queue on meanwhile exactly as it would without the form, and the form's
// keys never reach the queue.
TEST_F(LoggedKeyLineTest, AltLOpensTheLogFormAndKeyingGoesOnAsWithoutIt) {
  constexpr int FormTicks = 150;  // run at each key the form reads
  constexpr uint8_t ScanAltL = 38;
  Type("PARIS");
  RunTicks(5 + 4 * FormTicks);
  const auto reference = Changes();
  ASSERT_GT(reference.size(), 10u);

  StopHeadless();
  std::remove(log.c_str());
  Start({"sim", "sim:log=" + log, "sim"});
  transmitLogForm = LogForm;
  station.macroSlots[1].Assign("DL1ABC");
  Type("PARIS");
  RunTicks(5);
  ASSERT_EQ(Com(2), 1);  // the P's first dot is down
  std::string window;
  for (int row = 2; row <= 7; row++) window += ScreenText(5, row, 71);
  int reads = 0;
  bool formShown = false;
  SetHeadlessKeyReadHook([&] {
    if (!station.txWindowCovered) return;
    EXPECT_EQ(station.operatingMode, ModeTransmit);
    formShown = formShown || ScreenText(8, 9, 65).find(" LOG THE CONTACT ") != std::string::npos;
    RunTicks(FormTicks);
    reads++;
  });
  Keys({0, ScanAltL, 'A', 'B', 'C', Esc});
  SetHeadlessKeyReadHook(nullptr);
  transmitLogForm = nullptr;
  EXPECT_TRUE(formShown);
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(Changes(), reference);
  std::string queue = QueueText();
  EXPECT_EQ(std::string("PARIS").substr(5 - queue.size()), queue) << "the form's keys went into the queue";
  EXPECT_EQ(EchoText(), "PARIS");
  std::string after;
  for (int row = 2; row <= 7; row++) after += ScreenText(5, row, 71);
  EXPECT_EQ(after, window);
  EXPECT_EQ(PopupDepth(), 1);
  EXPECT_FALSE(station.txWindowCovered);
  // Transmit mode goes on: typing is queued again, Esc stops it.
  Type("E");
  EXPECT_EQ(QueueText().back(), 'E');
  Leave();
  EXPECT_EQ(Com(2), 0);
}

}  // namespace

namespace {

// The transmit speed as the operator sees and hears it: the arrows in
// transmit mode, the status field and the words per minute on the border
// above it, and the marks in COM2's log.
class LoggedSpeedTest : public LoggedKeyLineTest {
 protected:
  void SetUp() override {
    log = ::testing::TempDir() + "tonekey_speeds_" + std::to_string(getpid()) + ".log";
    Restart();
  }
  void Restart() {
    std::remove(log.c_str());
    Start({"sim", "sim:log=" + log, "sim"});
  }
  // Keys the text to its end and returns its key-down and key-up ticks,
  // in order, from the log.
  std::vector<long> Edges(const char* text) {
    size_t before = Changes().size();
    Type(text);
    for (int t = 0; t < 20000 && !station.txQueue.Empty(); t++) RunTicks(1);
    RunTicks(5);
    std::vector<std::pair<long, int>> all = Changes();
    std::vector<long> edges;
    for (size_t i = before; i < all.size(); i++) edges.push_back(all[i].first);
    return edges;
  }
  // The first mark's length in ticks when keying text.
  long FirstMark(const char* text) {
    std::vector<long> e = Edges(text);
    return e.size() >= 2 ? e[1] - e[0] : -1;
  }
  static std::string TxWpm() { return ScreenText(66, 23, 9); }
  static std::string TxField() { return ScreenText(63, 24, 12); }
};

std::string Wpm(int wpm) {
  char text[16];
  std::snprintf(text, sizeof text, " %3d WPM ", wpm);
  return text;
}

// Each step from the start limits: Up keys shorter marks, Down longer, and
// the status line shows the table's speed in force from then on.
TEST_F(LoggedSpeedTest, FirstStepFromTheStartKeysTheWayOfItsArrow) {
  struct Case {
    uint8_t arrow;
    const char* field;
    int wpm;
    long dot, dash;
  } cases[] = {
      {0, "TX:  70/COM2", 24, 14, 42},      // no step: the start as it is
      {ScanUp, "TX:  54/COM2", 25, 13, 40},
      {80, "TX:  52/COM2", 22, 15, 45},
  };
  for (const Case& c : cases) {
    Restart();
    if (c.arrow) Keys(Scan(c.arrow));
    EXPECT_EQ(TxField(), c.field);
    EXPECT_EQ(TxWpm(), Wpm(c.wpm)) << c.field;
    EXPECT_EQ(FirstMark("E"), c.dot) << c.field;
    EXPECT_EQ(FirstMark("T"), c.dash) << c.field;
    Leave();
    EXPECT_EQ(TxField(), c.field) << "after leaving";
    EXPECT_EQ(TxWpm(), Wpm(c.wpm)) << "after leaving";
  }
}

// From a few speeds, each Up keys a dot no longer and each Down one no
// shorter than before, as measured in the log.
TEST_F(LoggedSpeedTest, EachUpShortensTheDotAndEachDownLengthensIt) {
  constexpr uint8_t ScanDown = 80;
  for (int16_t speed : {int16_t{0}, int16_t{20}, int16_t{44}, int16_t{54}, int16_t{70}, int16_t{80}, int16_t{126},
                        int16_t{140}}) {
    Restart();
    if (speed != 0) {  // 0: the start limits
      station.txSpeed = speed;
      SetSpeedTiming();
    }
    long dot = FirstMark("E");
    Keys(Scan(ScanUp));
    long up = FirstMark("E");
    int wpmUp = TransmitWordsPerMinute();
    Keys(Scan(ScanUp));
    long upUp = FirstMark("E");
    Keys(Scan(ScanDown));
    Keys(Scan(ScanDown));
    Keys(Scan(ScanDown));
    long down = FirstMark("E");
    EXPECT_LE(up, dot) << "Up from " << speed;
    EXPECT_LE(upUp, up) << "Up again from " << speed;
    EXPECT_GE(down, up) << "Down from " << speed;
    EXPECT_GE(down, dot) << "three Down after two Up from " << speed;
    EXPECT_LE(TransmitWordsPerMinute(), wpmUp);
    EXPECT_EQ(TxWpm(), Wpm(TransmitWordsPerMinute())) << "from " << speed;
  }
}

// The figure shown is the speed keyed: "PARIS " from one P's first mark to
// the next, in the log, in words per minute, rounded.
TEST_F(LoggedSpeedTest, TheWordsPerMinuteShownAreThoseKeyed) {
  struct Case {
    int16_t speed;  // 0: the start limits; -1: limits of 16/48/14/45 set directly
    int wpm;
  } cases[] = {{0, 24}, {20, 9}, {52, 22}, {54, 25}, {100, 43}, {140, 63}, {-1, 21}};
  for (const Case& c : cases) {
    Restart();
    if (c.speed > 0) {
      station.txSpeed = c.speed;
      SetSpeedTiming();
    } else if (c.speed < 0) {
      station.dotTicks = 16;
      station.dashTicks = 48;
      station.elementGapTicks = 14;
      station.letterGapTicks = 45;
    }
    ASSERT_TRUE(TransmitEvent());  // the event that follows a change of speed
    EXPECT_EQ(TxWpm(), Wpm(c.wpm)) << "speed " << c.speed;
    std::vector<long> e = Edges("PARIS PARIS");
    // PARIS has 14 marks: edges 0 and 28 are the first marks of the two P.
    ASSERT_GE(e.size(), 29u) << "speed " << c.speed;
    double seconds = static_cast<double>(e[28] - e[0]) * TimerDivisor / TimerClock;
    double measured = 60.0 / seconds;
    EXPECT_NEAR(measured, c.wpm, 0.5) << "speed " << c.speed << ": " << measured << " WPM keyed";
  }
}

}  // namespace
