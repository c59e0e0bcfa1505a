// The tick's planner: a station run with the ticks that only count skipped
// comes out byte for byte as one that runs every tick, and each reason a
// tick has work keeps that tick.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "netkey/netkey.h"
#include "platform/cw_generator.h"
#include "platform/recording.h"
#include "receiver/decoder.h"
#include "receiver/sampler.h"
#include "station/offline.h"
#include "station/receive_loop.h"
#include "station/tick.h"
#include "tests/file_fixture.h"
#include "tests/net_client.h"
#include "transmitter/keyer.h"
#include "transmitter/transmit_mode.h"
#include "tui/popup.h"

namespace {

constexpr uint8_t Esc = 27;
constexpr uint8_t ScanF1 = 59, ScanF9 = 67, ScanHome = 71, ScanLeft = 75, ScanRight = 77, ScanAltT = 20;

uint64_t handlerRuns = 0;
void CountedTick() {
  handlerRuns++;
  TimerInterrupt();
}

// The TEXT stream, and each piece with the tick it was written on.
std::string textStream, textTicks;
uint64_t firstTick = 0;
void CollectText(const uint8_t* text, int count) {
  std::string piece(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
  textStream += piece;
  textTicks += std::to_string(TickNumber() - firstTick) + ":" + piece + "\n";
}

// A log of the simulated ports without its microseconds: "<tick> 0xVV".
std::string TicksAndValues(const std::string& log) {
  std::istringstream in(log);
  std::string tick, microseconds, value, out;
  while (in >> tick >> microseconds >> value) out += tick + " " + value + "\n";
  return out;
}

struct Outcome {
  std::string transmitLog, receiveLog, text, textTicks;
  std::vector<std::vector<Cell>> screens;
  std::vector<long long> counters;
  uint64_t ticks = 0, runs = 0;
};

class PlannedTicks : public StationInDirectory {
 protected:
  void TearDown() override {
    textStreamHook = nullptr;
    UseEveryTick(false);
    StationInDirectory::TearDown();
  }

  static void WriteRecording() {
    platform::Recording recording;
    platform::CwGenerator generator(3);
    platform::CwKeying keying;
    std::string error;
    generator.Silence(700, recording);
    keying.wpm = 18;
    ASSERT_TRUE(generator.Key("CQ CQ DE QX2ABC", keying, recording, error)) << error;
    generator.Silence(4000, recording);
    keying.wpm = 28;  // the synchro follows
    ASSERT_TRUE(generator.Key("QX9ZZ TEST 5NN", keying, recording, error)) << error;
    generator.Silence(1500, recording);
    keying.wpm = 12;
    ASSERT_TRUE(generator.Key("TU", keying, recording, error)) << error;
    generator.Silence(3000, recording);
    WriteFile("over.txt", recording.ToText());
  }

  // Ticks in uneven pieces, as the foreground's waits cut them; the
  // screen after each run.
  static inline std::vector<std::vector<Cell>> screens;
  static void Run(int ticks) {
    static const int pieces[] = {1, 7, 300, 2, 4096, 13, 999, 64};
    for (int i = 0; ticks > 0; i++) {
      int n = std::min(ticks, pieces[i % 8]);
      RunTicks(n);
      ticks -= n;
    }
    screens.push_back(Snapshot());
  }
  static void ReceiveKeys(const std::vector<uint8_t>& keys) {
    PushKeys(keys);
    ReceiveCommandLoop();
  }
  static void TransmitKeys(const std::string& keys) {
    PushKeys(std::vector<uint8_t>(keys.begin(), keys.end()));
    while (KeyPressed()) TransmitKey();
  }
  static void RunUntilSent(int most) {
    for (int i = 0; i < most && !station.txQueue.Empty(); i += 50) Run(50);
  }
  template <typename Condition>
  static void RunUntil(Condition condition, int most) {
    for (int i = 0; i < most && !condition(); i++) RunTicks(1);
  }
  // Datagrams from a cwdaemon client, handled by the listener before the
  // next tick runs.
  void Send(NetClient& client, const std::vector<std::string>& datagrams) {
    for (const std::string& d : datagrams) client.Send(d);
    sent += datagrams.size();
    ASSERT_TRUE(WaitReceived(sent));
  }
  uint64_t sent = 0;

  // The whole run: a recording received with keys pressed on the way,
  // test mode's steady tone, then typed text, a buffer sent by key and by
  // mouse, a mouse view, network text, a setting and an abort, with PTT
  // around each transmission.
  Outcome RunStation(bool everyTick) {
    UseEveryTick(everyTick);
    Start({"sim", "sim:log=tx.log", "sim:line=over.txt,test,log=rx.log", "sim:loop"});
    InitPopups();
    SetReceiveStartValues(DecodeOptions{});
    DrawReceiveScreen(DecodeOptions{});
    station.pttOnRts = true;
    station.pttLeadTicks = 12;
    station.pttTailTicks = 150;  // beyond the last letter gap
    station.buffers[1].Assign("TEST");
    station.bufferCount = 1;
    EnableHeadlessMouse(true);
    station.mousePresent = MouseDriverReset();
    textStream.clear();
    textTicks.clear();
    screens.clear();
    textStreamHook = CollectText;
    previousTimerCalls = 0;
    handlerRuns = 0;
    std::string error;
    EXPECT_TRUE(OpenNetKeying("127.0.0.1", 0, error)) << error;
    StartNetKeying();
    NetClient client(NetKeyingPort());
    sent = 0;
    InstallTickPlanner(&stationTickPlanner);
    InstallTick(CountedTick);
    firstTick = TickNumber();

    Run(500);
    ReceiveKeys({0, ScanRight, 0, ScanRight});
    Run(1000);
    ReceiveKeys({0, ScanF9});  // MANUAL for a while
    Run(800);
    ReceiveKeys({0, ScanF9});
    // The word gap made shorter while a character's gap is counted.
    RunUntil([] { return station.charDone && !station.wordDone && station.gapCount >= 6; }, 5000);
    EXPECT_LT(TickNumber() - firstTick, 5000u);
    ReceiveKeys({0, ScanLeft, 0, ScanLeft, 0, ScanLeft, 0, ScanLeft});
    Run(300);
    ReceiveKeys({0, ScanRight, 0, ScanRight});
    Run(3000);
    ReceiveKeys({0, ScanHome});
    Run(3000);
    ReceiveKeys({0, ScanAltT});  // test mode: a steady tone
    Run(1200);
    ReceiveKeys({0, ScanAltT});
    Run(900);
    Send(client, {"\x1b" "235"});  // a speed, taken in receive mode too
    Run(20);

    EnterTransmitMode();
    Run(333);
    TransmitKeys("CQ");
    Run(41);
    TransmitKeys(" DE QX9ZZ");
    RunUntilSent(40000);
    Run(250);
    PushKeys({0, ScanF1});
    while (KeyPressed()) TransmitKey();
    RunUntilSent(40000);
    Run(100);
    // The left button on buffer box F1, held for a while.
    PushMouseEvent(2, BufferBoxes.y1, 1);
    Run(5);
    PushMouseEvent(2, BufferBoxes.y1, 0);
    RunUntilSent(40000);
    Run(400);  // past the PTT tail
    // The right button opens a view while held.
    PushMouseEvent(2, BufferBoxes.y1, 2);
    Run(30);
    PushMouseEvent(2, BufferBoxes.y1, 0);
    Run(30);
    Send(client, {"test^"});
    RunUntilSent(40000);
    Run(300);
    Send(client, {"eeeeeeeeeeeeeeee"});
    Run(150);
    Send(client, {"\x1b" "4"});  // the abort
    Run(200);
    TransmitKeys(std::string(1, static_cast<char>(Esc)));
    LeaveTransmitMode();
    Run(1500);

    Outcome outcome;
    outcome.ticks = TickNumber() - firstTick;
    outcome.runs = handlerRuns;
    outcome.text = textStream;
    outcome.textTicks = textTicks;
    screens.push_back(Snapshot());
    outcome.screens = screens;
    outcome.counters = {static_cast<long long>(previousTimerCalls), station.chainCounter, station.rxTickCounter,
                        station.synchroCount, station.samplePeriod, station.gapCount, station.elementCount};
    StopHeadless();
    StopNetKeying();
    outcome.transmitLog = TicksAndValues(ReadFile("tx.log"));
    outcome.receiveLog = TicksAndValues(ReadFile("rx.log"));
    ::unlink("tx.log");
    ::unlink("rx.log");
    return outcome;
  }
};

TEST_F(PlannedTicks, SkippingTheTicksThatOnlyCountChangesNothing) {
  WriteRecording();
  Outcome every = RunStation(true);
  Outcome sparse = RunStation(false);
  // The run did what it is meant to show.
  ASSERT_NE(every.text.find("QX2ABC"), std::string::npos) << every.text;
  ASSERT_GT(std::count(every.transmitLog.begin(), every.transmitLog.end(), '\n'), 50);
  ASSERT_GE(std::count(every.receiveLog.begin(), every.receiveLog.end(), '\n'), 2);
  EXPECT_EQ(every.runs, every.ticks);

  EXPECT_EQ(sparse.ticks, every.ticks);
  EXPECT_EQ(sparse.transmitLog, every.transmitLog);
  EXPECT_EQ(sparse.receiveLog, every.receiveLog);
  EXPECT_EQ(sparse.text, every.text);
  EXPECT_EQ(sparse.textTicks, every.textTicks);
  ASSERT_EQ(sparse.screens.size(), every.screens.size());
  for (size_t i = 0; i < every.screens.size(); i++) EXPECT_TRUE(sparse.screens[i] == every.screens[i]) << "screen " << i;
  EXPECT_EQ(sparse.counters, every.counters);
  // And the handler was left out where it only counts.
  EXPECT_LT(sparse.runs, every.ticks / 2);
}

}  // namespace
