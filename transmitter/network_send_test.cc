// Network requests through the real listener on loopback into the headless
// station: text into the queue and the TRANSMIT window and keyed, replies
// after keying, settings, the abort and Esc, Backspace and the queue's
// bound, and when transmit mode opened for the network closes.
#include "transmitter/network_send.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/queue_codes.h"
#include "core/start_values.h"
#include "platform/internal.h"
#include "station/receive_loop.h"
#include "station/startup.h"
#include "tests/keyline_trace.h"
#include "tests/net_client.h"
#include "platform/key_codes.h"
#include "transmitter/keyer.h"
#include "transmitter/queue.h"
#include "transmitter/transmit_mode.h"
#include "tui/popup.h"

namespace {

class NetworkSend : public NetKeyingTest {
 protected:
  void SetUp() override {
    NetKeyingTest::SetUp();
    StartTransmitterStation(Ports());
    InitPopups();
    station.operatingMode = ModeReceive;
    DrawMainScreen();
    Window(1, 1, 80, 25);
    DrawStatusLine();
    client = std::make_unique<NetClient>(port);
    sent = 0;
  }
  void TearDown() override {
    client.reset();
    StopTransmit();
    StopHeadless();
    NetKeyingTest::TearDown();
  }
  // Sends the datagrams and waits until the thread has handled them.
  void Send(const std::vector<std::string>& datagrams) {
    for (const std::string& d : datagrams) client->Send(d);
    sent += datagrams.size();
    ASSERT_TRUE(WaitReceived(sent));
  }
  std::string QueueText() const {
    return std::string(reinterpret_cast<const char*>(station.txQueue.chars), station.txQueue.length);
  }
  // The TRANSMIT window's first row.
  static std::string WindowRow(int row = 3, int count = 20) {
    std::string text;
    for (int i = 0; i < count; i++) text += static_cast<char>(GetCell(5 + i, row - 1).ch);
    return text;
  }
  // Runs ticks until the queue is empty; the number of key-downs.
  int KeyOut(int maxTicks = 200000) {
    int downs = 0;
    bool down = false;
    for (int t = 0; t < maxTicks && !(station.txQueue.Empty() && !PeekNetItem()); t++) {
      RunTicks(1);
      bool now = ComPort(2).ControlLines() & 1;
      if (now && !down) downs++;
      down = now;
    }
    return downs;
  }
  virtual std::vector<std::string> Ports() const { return {"sim", "sim", "sim"}; }
  std::unique_ptr<NetClient> client;
  uint64_t sent = 0;
};

TEST_F(NetworkSend, TextIsQueuedShownKeyedAndThenReplied) {
  EnterTransmitMode();
  Send({"cq de qx9zz*^"});
  RunTicks(1);
  EXPECT_EQ(QueueText(), std::string("CQ DE QX9ZZ\x01") + static_cast<char>(QueueReplyMark));
  EXPECT_EQ(WindowRow(3, 13), "CQ DE QX9ZZ\x01 ");
  EXPECT_EQ(client->Receive(50), "");
  // C Q D E Q X 9 Z Z AR: 4+4+3+1+4+4+5+4+4+5 marks.
  EXPECT_EQ(KeyOut(), 38);
  EXPECT_EQ(client->Receive(), "cq de qx9zz*\r\n");
}

TEST_F(NetworkSend, TextWaitsUntilTheTransmitWindowIsThere) {
  Send({"test"});
  RunTicks(10);  // receive mode
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_TRUE(NetTextWaiting());
  EnterTransmitMode();
  station.viewOpen = true;  // a mouse view owns the console window
  RunTicks(10);
  EXPECT_TRUE(station.txQueue.Empty());
  station.viewOpen = false;
  station.txWindowCovered = true;  // the log form lies over the window
  RunTicks(10);
  EXPECT_TRUE(station.txQueue.Empty());
  station.txWindowCovered = false;
  RunTicks(1);
  EXPECT_EQ(QueueText(), "TEST");
  EXPECT_FALSE(NetTextWaiting());
}

TEST_F(NetworkSend, SettingsApplyInEveryModeAndResetGoesBackToTheStart) {
  Send({"\x1b" "240", "\x1b" "3800"});
  RunTicks(1);
  EXPECT_EQ(station.txSpeed, SpeedForWordsPerMinute(40));
  EXPECT_EQ(station.txSpeed, 92);
  EXPECT_EQ(station.dotTicks, 8);
  EXPECT_EQ(station.sidetoneHertz, 800);
  Send({"\x1b" "0"});
  RunTicks(1);
  EXPECT_EQ(station.txSpeed, StartTxSpeed);
  EXPECT_EQ(station.dotTicks, StartDotTicks);
  EXPECT_EQ(station.dashTicks, StartDashTicks);
  EXPECT_EQ(station.sidetoneHertz, StartSidetoneHertz);
}

// Volume and weighting apply as the other settings do, and ESC 0 puts them
// back: the sidetone at full volume, no weighting.
TEST_F(NetworkSend, VolumeAndWeightingApplyAndResetPutsThemBack) {
  ASSERT_EQ(platform::SidetoneVolume(), 100);
  Send({"\x1b" "g 40", "\x1b" "7-20"});
  RunTicks(1);
  EXPECT_EQ(station.sidetoneVolume, 40);
  EXPECT_EQ(platform::SidetoneVolume(), 40);
  EXPECT_EQ(station.keyerWeight, -20);
  Send({"\x1b" "0"});
  RunTicks(1);
  EXPECT_EQ(station.sidetoneVolume, StartSidetoneVolume);
  EXPECT_EQ(platform::SidetoneVolume(), 100);
  EXPECT_EQ(station.keyerWeight, 0);
}

TEST_F(NetworkSend, VolumeZeroKeysInSilence) {
  EnterTransmitMode();
  Send({"\x1b" "g0", "e"});
  RunTicks(3);
  EXPECT_EQ(ComPort(2).ControlLines(), 1);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  Send({"\x1b" "g1"});
  RunTicks(1);
  EXPECT_EQ(platform::SidetoneHertz(), 500);
}

// A tune from the network: keyed in receive mode, where it leaves the
// screen alone; text sent after it waits for its end, then opens transmit
// mode and is keyed.
TEST_F(NetworkSend, ATuneKeysInReceiveModeAndTextAfterItWaitsForItsEnd) {
  Send({"\x1b" "c1", "e^"});
  RunTicks(1);
  EXPECT_EQ(ComPort(2).ControlLines(), 1);
  EXPECT_TRUE(TuneActive());
  ReceiveModeEvents();  // the text waits: transmit mode stays shut
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_TRUE(TuneActive());
  EXPECT_EQ(ComPort(2).ControlLines(), 1);
  RunTicks(300);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_FALSE(TuneActive());
  EXPECT_TRUE(NetTextWaiting());
  EnterTransmitMode();  // as ReceiveModeEvents opens it now
  station.txOpenedByNetwork = true;
  EXPECT_EQ(KeyOut(), 1);
  EXPECT_EQ(client->Receive(), "e\r\n");
}

// ESC 4, Esc in transmit mode and Esc in receive mode each end a tune at
// once; in transmit mode Esc leaves the mode open.
TEST_F(NetworkSend, ATuneEndsAtAnAbortAndAtEsc) {
  const struct {
    const char* name;
    bool transmitMode;
    bool byEsc;
  } cases[] = {
      {"ESC 4", false, false},
      {"Esc in receive mode", false, true},
      {"Esc in transmit mode", true, true},
  };
  for (const auto& c : cases) {
    if (c.transmitMode) EnterTransmitMode();
    Send({"\x1b" "c5"});
    RunTicks(50);
    ASSERT_EQ(ComPort(2).ControlLines(), 1) << c.name;
    if (!c.byEsc) {
      Send({"\x1b" "4"});
      RunTicks(1);
    } else if (c.transmitMode) {
      PushKeys({27});
      EXPECT_TRUE(TransmitKey()) << c.name;
    } else {
      PushKeys({27, 'N'});  // the N would answer an exit dialog
      ReceiveCommandLoop();
    }
    EXPECT_EQ(ComPort(2).ControlLines(), 0) << c.name;
    EXPECT_FALSE(TuneActive()) << c.name;
    RunTicks(100);
    EXPECT_EQ(ComPort(2).ControlLines(), 0) << c.name;
    if (c.transmitMode) LeaveTransmitMode();
  }
}

// Transmit mode opened for network text stays open through a tune that
// came after the text, and closes once the tune is over.
TEST_F(NetworkSend, TransmitModeForTheNetworkWaitsForATune) {
  EnterTransmitMode();
  station.txOpenedByNetwork = true;
  Send({"eeeee", "\x1b" "c1"});
  RunTicks(2);
  EXPECT_TRUE(station.txQueue.Empty());  // the tune stopped the text
  EXPECT_TRUE(TransmitEvent());
  RunTicks(260);
  EXPECT_TRUE(TuneActive());
  EXPECT_TRUE(TransmitEvent());
  RunTicks(20);
  EXPECT_FALSE(TuneActive());
  EXPECT_FALSE(TransmitEvent());
}

// Esc drops a tune still waiting in the mailbox with the text there.
TEST_F(NetworkSend, EscDropsATuneWaitingBehindText) {
  EnterTransmitMode();
  Send({std::string(250, 'e'), "waiting", "\x1b" "c3"});
  RunTicks(30);
  ASSERT_TRUE(NetTextWaiting());
  PushKeys({27});
  ASSERT_TRUE(TransmitKey());
  RunTicks(5);
  EXPECT_FALSE(TuneActive());
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
}

// A speed set over the network shows on the status line in receive mode,
// in words per minute too, also when only the limits change: 30 WPM is the
// table's 70, and the reset puts back the start limits, which show 70 too.
TEST_F(NetworkSend, SpeedSetInReceiveModeIsShownInWordsPerMinute) {
  auto field = [] {
    std::string text;
    for (int i = 0; i < 12; i++) text += static_cast<char>(GetCell(62 + i, 23).ch);
    return text;
  };
  auto wpm = [] {
    std::string text;
    for (int i = 0; i < 9; i++) text += static_cast<char>(GetCell(65 + i, 22).ch);
    return text;
  };
  EXPECT_EQ(wpm(), "  24 WPM ");
  struct Step {
    const char* datagram;
    const char* field;
    const char* wpm;
  } steps[] = {
      {"\x1b" "240", "TX:  92/COM2", "  40 WPM "},
      {"\x1b" "230", "TX:  70/COM2", "  30 WPM "},
      {"\x1b" "0", "TX:  70/COM2", "  24 WPM "},
  };
  for (const Step& step : steps) {
    Send({step.datagram});
    RunTicks(1);
    ReceiveModeEvents();
    EXPECT_EQ(field(), step.field) << step.wpm;
    EXPECT_EQ(wpm(), step.wpm) << step.field;
  }
}

TEST_F(NetworkSend, ToneZeroKeysInSilence) {
  EnterTransmitMode();
  Send({"\x1b" "30", "e"});
  RunTicks(3);
  EXPECT_EQ(ComPort(2).ControlLines(), 1);
  EXPECT_EQ(platform::SidetoneHertz(), 0);
  Send({"\x1b" "3600"});
  RunTicks(1);
  EXPECT_EQ(platform::SidetoneHertz(), 600);
}

TEST_F(NetworkSend, SpeedStepsAndHalfSpacesTakeEffectWhereTheyStand) {
  EnterTransmitMode();
  Send({"e+e-~ee"});
  RunTicks(1);  // takes the text and keys the first E down
  KeyLineTrace trace = TraceKeyLine(ComPort(2));
  // From the first E's end (24 WPM, the start): its letter gap and the step
  // up to 26 WPM, the table's 56 (46), E at 56 (13-tick dot), its letter
  // gap and the step down to 24 WPM, the table's 54 (43), E at 54 (13), its
  // letter gap and the half space of 20 ticks after it (65), the last E.
  EXPECT_EQ(RunsText(trace.runs), "46 13 43 13 65 13");
  EXPECT_EQ(station.txSpeed, 54);
  EXPECT_EQ(WindowRow(3, 7), "E+E-E~E");
}

// "+" and "-" step the speed by 2 WPM from the speed in force, or from the
// words per minute last asked for while their speed is in force, within
// 4..60, and never the other way; the E after them keys at the new speed.
TEST_F(NetworkSend, PlusAndMinusStepTwoWordsPerMinute) {
  struct Case {
    const char* name;
    std::string setting;  // a datagram first, or ""
    int16_t upTo;         // the operator's Up key up to this speed first, or 0
    const char* text;
    int wpmBefore, wpm, dotTicks;
  } cases[] = {
      {"up from the start", "", 0, "+e", 24, 26, 13},
      {"down from the start", "", 0, "-e", 24, 22, 15},
      {"two up from 30: the table's nearest to 34", "\x1b" "230", 0, "++e", 30, 33, 10},
      {"down and up again", "\x1b" "230", 0, "-+e", 30, 30, 11},
      {"three down from 40", "\x1b" "240", 0, "---e", 40, 33, 10},
      // The table has nothing nearer 46 than 44: the next step reaches 48.
      {"up from 44 stays, the next goes on", "\x1b" "244", 0, "+e", 44, 44, 7},
      {"two up from 44", "\x1b" "244", 0, "++e", 44, 48, 6},
      {"up at 60: the table's nearest", "\x1b" "260", 0, "+e", 58, 58, 5},
      {"down at 4: no slower", "\x1b" "24", 0, "-e", 9, 9, 40},
      {"up above 60 keys no slower", "", 140, "+e", 63, 63, 5},
      {"down above 60 goes to 60", "", 140, "-e", 63, 58, 5},
      {"the operator's speed counts, not an old network one", "\x1b" "244", 70, "+e", 30, 32, 10},
  };
  EnterTransmitMode();
  for (const Case& c : cases) {
    SetStartSpeed();
    if (!c.setting.empty()) Send({c.setting});
    RunTicks(1);
    while (c.upTo != 0 && station.txSpeed != c.upTo) ChangeTxSpeed(station.txSpeed < c.upTo ? 72 : 80);
    EXPECT_EQ(TransmitWordsPerMinute(), c.wpmBefore) << c.name;
    Send({c.text});
    RunTicks(1);
    KeyLineTrace trace = TraceKeyLine(ComPort(2));
    EXPECT_EQ(TransmitWordsPerMinute(), c.wpm) << c.name;
    ASSERT_FALSE(trace.runs.empty()) << c.name;
    EXPECT_EQ(trace.runs[0], c.dotTicks) << c.name;
  }
}

TEST_F(NetworkSend, AnAbortReleasesTheKeyAtOnceAndDropsEverythingBeforeIt) {
  EnterTransmitMode();
  Send({"tttttttttt^"});
  RunTicks(20);
  ASSERT_EQ(ComPort(2).ControlLines(), 1);
  Send({"more text", "\x1b" "4"});
  RunTicks(1);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_FALSE(NetTextWaiting());
  EXPECT_EQ(client->Receive(), "break\r\n");
  RunTicks(500);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_EQ(client->Receive(50), "");
}

TEST_F(NetworkSend, EscStopsNetworkTextAndWhatWaitsForTheQueue) {
  EnterTransmitMode();
  Send({std::string(250, 'e') + "^", "waiting^"});
  RunTicks(30);
  ASSERT_TRUE(NetTextWaiting());
  PushKeys({27});
  ASSERT_TRUE(TransmitKey());
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  RunTicks(1);
  EXPECT_FALSE(NetTextWaiting());
  EXPECT_EQ(client->Receive(), "break\r\n");
  EXPECT_EQ(client->Receive(), "break\r\n");
  RunTicks(100);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
}

// The station's stop handler (the process stopped or continued, the
// terminal too small) stops network text as Esc does, and PTT goes down at
// once rather than after its tail: nothing keys on once it has run.
TEST_F(NetworkSend, TheStopHandlerDropsNetworkTextAndPttAtOnce) {
  station.pttOnRts = true;
  station.pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(30));
  station.pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(100));
  EnterTransmitMode();
  Send({std::string(250, 't') + "^", "waiting^"});
  for (int t = 0; t < 200 && ComPort(2).ControlLines() != 3; t++) RunTicks(1);
  ASSERT_EQ(ComPort(2).ControlLines(), 3) << "DTR keyed under PTT";
  ASSERT_TRUE(NetTextWaiting());
  InstallStopHandler(StopKeying);
  platform::StopStationKeying();
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  RunTicks(1);
  EXPECT_FALSE(NetTextWaiting());
  EXPECT_EQ(client->Receive(), "break\r\n");
  EXPECT_EQ(client->Receive(), "break\r\n");
  for (int t = 0; t < 200; t++) {
    RunTicks(1);
    ASSERT_EQ(ComPort(2).ControlLines(), 0) << "tick " << t;
  }
}

TEST_F(NetworkSend, BackspaceErasesTypedTextButNotNetworkText) {
  EnterTransmitMode();
  Send({"test"});
  RunTicks(1);
  PushKeys({'A', 'B', 8, 8, 8, 8});
  while (KeyPressed()) ASSERT_TRUE(TransmitKey());
  EXPECT_EQ(QueueText().substr(QueueText().size() - 3), "EST");
  EXPECT_EQ(WindowRow(3, 6), "TEST  ");
}

// Long text fills the queue to its bound, the rest waits in the mailbox;
// everything taken is keyed, once.
TEST_F(NetworkSend, TheQueueNeverPassesItsBoundAndAllTakenIsKeyed) {
  EnterTransmitMode();
  Send({std::string(200, 'e'), std::string(200, 'e')});
  int most = 0, downs = 0;
  bool down = false;
  for (int t = 0; t < 100000 && !(station.txQueue.Empty() && !PeekNetItem()); t++) {
    RunTicks(1);
    if (station.txQueue.length > most) most = station.txQueue.length;
    bool now = ComPort(2).ControlLines() & 1;
    if (now && !down) downs++;
    down = now;
  }
  EXPECT_EQ(most, 255);
  EXPECT_EQ(downs, 400);
}

// Replies that ask for no keyed text still take a mark each: a queue full
// of them (every code a mark but the text in front) answers each one once
// its turn comes, and nothing is answered "break".
TEST_F(NetworkSend, AQueueFullOfReplyMarksAnswersEveryOne) {
  EnterTransmitMode();
  Send({"ttt"});
  RunTicks(1);
  constexpr int Marks = 255 - 3, Batch = MaxRequestsPerSecond;
  std::vector<std::unique_ptr<NetClient>> clients;
  std::vector<int> asked;
  auto second = std::chrono::steady_clock::now() + std::chrono::milliseconds(1050);
  for (int n = 0; n < Marks; n += Batch) {
    // Each batch from a sender of its own, the last ones past the second's
    // budget of all (the text in front counts too).
    if (1 + n + Batch > MaxRequestsPerSecondInAll) std::this_thread::sleep_until(second);
    clients.push_back(std::make_unique<NetClient>(port));
    int count = std::min(Batch, Marks - n);
    for (int i = 0; i < count; i++) clients.back()->Send("#^");
    asked.push_back(count);
    sent += static_cast<uint64_t>(count);
    ASSERT_TRUE(WaitReceived(sent));
    RunTicks(4);
  }
  std::string queued = QueueText();
  ASSERT_EQ(std::count(queued.begin(), queued.end(), static_cast<char>(QueueReplyMark)), Marks);
  EXPECT_EQ(KeyOut(), 3);
  for (size_t c = 0; c < clients.size(); c++) {
    SCOPED_TRACE("client " + std::to_string(c));
    int answered = 0;
    for (std::string d = clients[c]->Receive(300); !d.empty(); d = clients[c]->Receive(300)) {
      EXPECT_EQ(d, "#\r\n");
      answered++;
    }
    EXPECT_EQ(answered, asked[c]);
  }
}

// A datagram over 256 bytes keys its first 256 and nothing of the rest.
TEST_F(NetworkSend, ALongerDatagramKeysItsFirst256Bytes) {
  EnterTransmitMode();
  Send({std::string(256, 'e') + std::string(44, 't') + "^"});
  int downs = 0, longest = 0, run = 0;
  for (int t = 0; t < 100000 && !(station.txQueue.Empty() && !PeekNetItem()); t++) {
    RunTicks(1);
    run = (ComPort(2).ControlLines() & 1) ? run + 1 : 0;
    if (run == 1) downs++;
    if (run > longest) longest = run;
  }
  EXPECT_EQ(NetKeyingCounters().cut, 1u);
  EXPECT_EQ(downs, 256);
  EXPECT_EQ(longest, station.dotTicks) << "a T past the cut was keyed";
  EXPECT_EQ(client->Receive(100), "") << "a reply for the caret past the cut";
}

TEST_F(NetworkSend, TransmitModeForTheNetworkClosesOnceAllIsSentUnlessAKeyWasPressed) {
  EnterTransmitMode();
  station.txOpenedByNetwork = true;
  Send({"e"});
  RunTicks(1);
  EXPECT_TRUE(TransmitEvent());
  KeyOut();
  EXPECT_FALSE(TransmitEvent());

  Send({"e"});
  RunTicks(1);
  PushKeys({0, 72});  // Up: the operator's from now on
  ASSERT_TRUE(TransmitKey());
  KeyOut();
  EXPECT_TRUE(TransmitEvent());
}

TEST_F(NetworkSend, TheKeyDownLimitStopsNetworkText) {
  EnterTransmitMode();
  Send({"eeee^"});
  RunTicks(1);
  station.txElementTicks = INT16_MIN;
  RunTicks(station.maxKeyDownTicks + 1);
  EXPECT_EQ(ComPort(2).ControlLines(), 0);
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_TRUE(station.keyDownLimitHit);
  EXPECT_EQ(client->Receive(), "break\r\n");
}

// The transmit port logged: each sign network text has of its own is keyed
// as one sign, its marks read back from the log as dots and dashes and its
// gaps all element gaps; the TRANSMIT window shows its character, and so
// does the keyed record the transcript takes.
class NetworkSignLog : public NetworkSend {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-signs-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    log_ = pattern;
    NetworkSend::SetUp();
  }
  void TearDown() override {
    NetworkSend::TearDown();
    std::remove(log_.c_str());
  }
  std::vector<std::string> Ports() const override { return {"sim", "sim:log=" + log_, "sim"}; }
  // The DTR edges in the log, as the ticks they came on.
  std::vector<long> DtrEdges() const {
    std::vector<long> edges;
    std::ifstream in(log_);
    long tick = 0, micros = 0;
    std::string value;
    int previous = 0;
    while (in >> tick >> micros >> value) {
      int dtr = std::stoi(value, nullptr, 16) & 1;
      if (dtr != previous) edges.push_back(tick);
      previous = dtr;
    }
    return edges;
  }
  std::string log_;
};

std::string keyedCharacters;
void RecordKeyed(uint8_t ch) { keyedCharacters += static_cast<char>(ch); }

TEST_F(NetworkSignLog, EachSignIsKeyedAsOneWithItsPattern) {
  const struct {
    const char* datagram;
    const char* pattern;
  } signs[] = {
      {"(", "-.--."},  {"&", ".-..."},  {">", "-...-.-"}, {":", "---..."}, {";", "-.-.-."}, {"@", ".--.-."},
      {"$", "...-..-"}, {"'", ".----."}, {"\"", ".-..-."}, {"_", "..--.-"}, {")", "-.--.-"},
  };
  EnterTransmitMode();
  keyedCharacterHook = RecordKeyed;
  std::string shown;
  for (const auto& sign : signs) {
    keyedCharacters.clear();
    size_t before = DtrEdges().size();
    Send({sign.datagram});
    KeyOut();
    RunTicks(100);
    std::vector<long> edges = DtrEdges();
    ASSERT_GT(edges.size(), before) << sign.datagram;
    std::string keyed;
    std::vector<long> gaps;
    for (size_t i = before; i + 1 < edges.size(); i += 2) {
      long mark = edges[i + 1] - edges[i];
      keyed += mark == station.dotTicks ? "." : mark == station.dashTicks ? "-" : "?";
      if (i + 2 < edges.size()) gaps.push_back(edges[i + 2] - edges[i + 1]);
    }
    EXPECT_EQ(keyed, sign.pattern) << sign.datagram;
    // One sign: every gap the same element gap, none a letter gap.
    for (long gap : gaps) {
      EXPECT_EQ(gap, gaps.front()) << sign.datagram;
      EXPECT_LT(gap, station.letterGapTicks) << sign.datagram << ": more than one sign";
    }
    EXPECT_EQ(keyedCharacters, sign.datagram);
    shown += sign.datagram;
  }
  keyedCharacterHook = nullptr;
  EXPECT_EQ(WindowRow(3, 12), shown + " ");
}

// The station's own text never keys them: typed, they are refused as they
// always were, and from a buffer they key nothing, as before.
TEST_F(NetworkSend, TheStationsOwnTextKeysNoNetworkSign) {
  const std::string signs = "(&>:;@$'\"_)";
  EnterTransmitMode();
  std::vector<uint8_t> keys(signs.begin(), signs.end());
  PushKeys(keys);
  while (KeyPressed()) ASSERT_TRUE(TransmitKey());
  EXPECT_TRUE(station.txQueue.Empty());
  EXPECT_EQ(WindowRow(3, 3), "   ");
  station.buffers[1].Assign(signs.c_str());
  PushKeys({KeyExtended, KeyF1});
  ASSERT_TRUE(TransmitKey());
  EXPECT_EQ(QueueText(), " " + signs);
  EXPECT_EQ(KeyOut(), 0);
}

// The code and its character go into the queue together: at the queue's
// bound a sign waits whole for room rather than being split.
TEST_F(NetworkSend, ASignIsNeverSplitAtTheQueuesBound) {
  EnterTransmitMode();
  Send({std::string(254, 'e') + "(e"});
  RunTicks(1);
  EXPECT_EQ(station.txQueue.length, 254);
  EXPECT_NE(station.txQueue.At(254), QueueNetworkSign);
  EXPECT_EQ(KeyOut(), 254 + 5 + 1);  // the Es, KN, the last E
}

}  // namespace
