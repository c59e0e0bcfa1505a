// The tick's planner: a station run with the ticks that only count skipped
// comes out byte for byte as one that runs every tick, and each reason a
// tick has work keeps that tick.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "audio/audio_port.h"
#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "netkey/netkey.h"
#include "platform/audio_capture.h"
#include "platform/audio_file.h"
#include "platform/internal.h"
#include "receiver/decoder.h"
#include "receiver/receiver.h"
#include "receiver/sampler.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"
#include "station/receive_loop.h"
#include "station/tick.h"
#include "tests/file_fixture.h"
#include "tests/net_client.h"
#include "transmitter/keyer.h"
#include "transmitter/network_send.h"
#include "transmitter/transmit_mode.h"
#include "tui/popup.h"
#include "tui/receive_windows.h"

namespace {

constexpr uint8_t Esc = 27;
constexpr uint8_t ScanF1 = 59, ScanF9 = 67, ScanHome = 71, ScanLeft = 75, ScanRight = 77, ScanAltT = 20;
constexpr uint8_t ScanUp = 72, ScanDown = 80, ScanAlt2 = 121, ScanAlt3 = 122, ScanAlt4 = 123;

uint64_t handlerRuns = 0;
void CountedTick() {
  handlerRuns++;
  TimerInterrupt();
}

// The TEXT stream, and each piece with the tick it was written on.
std::string textStream, textTicks;
uint64_t firstTick = 0;
void CollectText(void*, const uint8_t* text, int count) {
  std::string piece(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
  textStream += piece;
  textTicks += std::to_string(TickNumber() - firstTick) + ":" + piece + "\n";
}
ReceivedText textCollector(CollectText, nullptr);

// An audio port's line whose decision and readout follow the tick number,
// as a recording's line does, so that the run is the same each time: a
// letter A every 200 ticks, the pitch and SNR changing on every tick. It
// notes each element length it is told, with the tick.
std::string toldTicks;
int lastTold = -1;
class TickLine : public platform::AudioLine {
 public:
  void Process(const float*, int) override {}
  bool Tone() const override {
    uint64_t t = (TickNumber() - firstTick) % 200;
    return t < 30 || (t >= 60 && t < 150);
  }
  int PitchHz() const override { return 300 + static_cast<int>((TickNumber() - firstTick) % 1000); }
  int SnrDb() const override { return static_cast<int>((TickNumber() - firstTick) % 37) - 5; }
  bool Silent() const override { return false; }
  void SetElementTicks(int ticks) override {
    if (ticks == lastTold) return;
    lastTold = ticks;
    toldTicks += std::to_string(TickNumber() - firstTick) + ":" + std::to_string(ticks) + "\n";
  }
};
std::unique_ptr<platform::AudioLine> MakeTickLine(int, int, std::string&) { return std::make_unique<TickLine>(); }

// Writes a second of silence, the source of an audio port.
void WriteQuietAudio(const std::string& path) {
  std::string error;
  int left = 16000;
  ASSERT_TRUE(platform::WriteAudioFile(path, 16000, false,
                                       [&](float* out, int count) {
                                         int n = std::min(count, left);
                                         std::fill(out, out + n, 0.0f);
                                         left -= n;
                                         return n;
                                       },
                                       error))
      << error;
}

// A log of the simulated ports without its microseconds: "<tick> 0xVV".
std::string TicksAndValues(const std::string& log) {
  std::istringstream in(log);
  std::string tick, microseconds, value, out;
  while (in >> tick >> microseconds >> value) out += tick + " " + value + "\n";
  return out;
}

struct Outcome {
  std::string transmitLog, receiveLog, text, textTicks, told;
  std::vector<std::vector<Cell>> screens;
  std::vector<long long> counters;
  uint64_t ticks = 0, runs = 0;
};

class PlannedTicks : public StationInDirectory {
 protected:
  void TearDown() override {
    stationReceiver.StopListening(&textCollector);
    UseEveryTick(false);
    UseToneDetectorForAudioPorts();
    StationInDirectory::TearDown();
  }

  static void WriteRecording() {
    sim::Recording recording;
    sim::CwGenerator generator(3);
    sim::CwKeying keying;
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
  // test mode's steady tone, an audio port with its readout, then typed
  // text, a buffer sent by key and by mouse, a mouse view, network text, a
  // setting and an abort, with PTT around each transmission.
  Outcome RunStation(TickMode mode) {
    UseTickMode(mode);
    WriteQuietAudio("quiet.wav");
    platform::UseAudioLineMaker(MakeTickLine);
    toldTicks.clear();
    lastTold = -1;
    refreshCountdown = 0;  // as the program starts
    Start({"sim", "sim:log=tx.log", "sim:line=over.txt,test,log=rx.log", "audio:file=quiet.wav"});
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
    stationReceiver.Listen(&textCollector);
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
    RunUntil([] { return stationReceiver.charDone && !stationReceiver.wordDone && stationReceiver.gapCount >= 6; }, 5000);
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
    // Test mode on the transmit port: its DTR keys the transmitter and goes
    // down at the key-down limit; the foreground then ends test mode with
    // its message.
    ReceiveKeys({0, ScanAlt2, 0, ScanAltT});
    Run(station.maxKeyDownTicks + 150);
    PushKeys({'x'});
    ReceiveModeEvents();
    Run(100);
    ReceiveKeys({0, ScanAlt3});
    Run(100);
    // COM4, the audio port: the period changed by hand is told to its
    // line; a popup holds the readout back; back on COM3 the frame is as
    // it was.
    ReceiveKeys({0, ScanAlt4});
    Run(700);
    ReceiveKeys({0, ScanF9, 0, ScanUp});
    Run(150);
    ReceiveKeys({0, ScanDown, 0, ScanDown});
    Run(400);
    ReceiveKeys({0, ScanF9});
    Run(100);
    OpenPopup(20, 8, 60, 16, " popup ", 0x1F, 0x1E);
    Run(500);
    ClosePopup();
    Run(300);
    ReceiveKeys({0, ScanAlt3});
    Run(200);
    Send(client, {"\x1b" "235"});  // a speed, taken in receive mode too
    Run(20);
    // A tune carrier in receive mode, without PTT and then with it: every
    // tick of it keys, and its end is on time.
    station.pttOnRts = false;
    Send(client, {"\x1b" "c1"});
    Run(400);
    station.pttOnRts = true;
    Send(client, {"\x1b" "c1"});
    Run(450);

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
    // Weighted text, and a tune the abort ends early.
    Send(client, {"\x1b" "7 40", "\x1b" "g30", "test"});
    RunUntilSent(40000);
    Run(300);
    Send(client, {"\x1b" "c3"});
    Run(200);
    Send(client, {"\x1b" "4"});
    Run(300);
    TransmitKeys(std::string(1, static_cast<char>(Esc)));
    LeaveTransmitMode();
    Run(1500);

    Outcome outcome;
    outcome.ticks = TickNumber() - firstTick;
    outcome.runs = handlerRuns;
    outcome.text = textStream;
    outcome.textTicks = textTicks;
    outcome.told = toldTicks;
    screens.push_back(Snapshot());
    outcome.screens = screens;
    outcome.counters = {stationReceiver.rxTickCounter,
                        stationReceiver.synchroCount, stationReceiver.samplePeriod, stationReceiver.gapCount, stationReceiver.elementCount};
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
  Outcome every = RunStation(TickMode::Every);
  Outcome sparse = RunStation(TickMode::Planned);
  // Verify mode runs every tick and checks the planner on the way: the
  // station's own doings, not the check's, are seen.
  Outcome verified = RunStation(TickMode::Verify);
  // The run did what it is meant to show.
  ASSERT_NE(every.text.find("QX2ABC"), std::string::npos) << every.text;
  ASSERT_GT(std::count(every.transmitLog.begin(), every.transmitLog.end(), '\n'), 50);
  ASSERT_GE(std::count(every.receiveLog.begin(), every.receiveLog.end(), '\n'), 2);
  // Test mode's DTR on the transmit port came first there, and went down
  // at the limit.
  std::istringstream testDtr(every.transmitLog);
  uint64_t up = 0, down = 0;
  std::string upValue, downValue;
  testDtr >> up >> upValue >> down >> downValue;
  ASSERT_EQ(upValue + " " + downValue, "0x01 0x00");
  ASSERT_EQ(down - up, 820u);
  EXPECT_EQ(every.runs, every.ticks);
  // The tunes: a second of carrier without PTT and one with it, and the
  // one the abort ended.
  std::istringstream lines(every.transmitLog);
  std::vector<std::pair<uint64_t, std::string>> changes;
  for (std::pair<uint64_t, std::string> c; lines >> c.first >> c.second;) changes.push_back(c);
  int tunes = 0, cutTunes = 0;
  for (size_t i = 1; i < changes.size(); i++) {
    uint64_t held = changes[i].first - changes[i - 1].first;
    std::string edge = changes[i - 1].second + " " + changes[i].second;
    if (held == 274 && (edge == "0x01 0x00" || edge == "0x03 0x02")) tunes++;
    if (held > 150 && held < 274 && edge == "0x03 0x02") cutTunes++;
  }
  EXPECT_EQ(tunes, 2);
  EXPECT_EQ(cutTunes, 1);
  // The audio line was told the period by hand, and its readout drawn
  // with more than one pitch.
  ASSERT_GE(std::count(every.told.begin(), every.told.end(), '\n'), 3) << every.told;
  std::set<std::string> readouts;
  for (const std::vector<Cell>& screen : every.screens) {
    std::string frame;
    for (int column = 61; column < 77; column++) frame += static_cast<char>(screen[(InputArea.y1 - 2) * ScreenColumns + column].ch);
    if (frame.find(" Hz ") != std::string::npos) readouts.insert(frame);
  }
  ASSERT_GE(readouts.size(), 3u);

  EXPECT_EQ(sparse.ticks, every.ticks);
  EXPECT_EQ(sparse.transmitLog, every.transmitLog);
  EXPECT_EQ(sparse.receiveLog, every.receiveLog);
  EXPECT_EQ(sparse.text, every.text);
  EXPECT_EQ(sparse.textTicks, every.textTicks);
  EXPECT_EQ(sparse.told, every.told);
  ASSERT_EQ(sparse.screens.size(), every.screens.size());
  for (size_t i = 0; i < every.screens.size(); i++) EXPECT_TRUE(sparse.screens[i] == every.screens[i]) << "screen " << i;
  EXPECT_EQ(sparse.counters, every.counters);
  // And the handler was left out where it only counts.
  EXPECT_LT(sparse.runs, every.ticks / 2);

  EXPECT_EQ(verified.runs, every.ticks);
  EXPECT_EQ(verified.ticks, every.ticks);
  EXPECT_EQ(verified.transmitLog, every.transmitLog);
  EXPECT_EQ(verified.receiveLog, every.receiveLog);
  EXPECT_EQ(verified.text, every.text);
  EXPECT_EQ(verified.textTicks, every.textTicks);
  EXPECT_EQ(verified.told, every.told);
  EXPECT_TRUE(verified.screens == every.screens);
  EXPECT_EQ(verified.counters, every.counters);
}

// The offline decoder runs the receive chain on the ticks with work only;
// its copy and screen are those of every tick.
TEST_F(PlannedTicks, DecodingARecordingSkipsTicksAndKeepsItsCopyAndScreen) {
  WriteRecording();
  DecodeOptions manual, slow, slowPeriod, shortWords;
  manual.manual = true;
  slow.slow = true;
  slowPeriod.period = 23;
  shortWords.wordSeparation = 3;
  for (const DecodeOptions& options : {DecodeOptions{}, manual, slow, slowPeriod, shortWords}) {
    SCOPED_TRACE(testing::Message() << "manual " << options.manual << " slow " << options.slow << " period "
                                    << options.period << " wordsep " << options.wordSeparation);
    std::string everyCopy, everyScreen, sparseCopy, sparseScreen, verifiedCopy, verifiedScreen, error;
    UseEveryTick(true);
    ASSERT_TRUE(DecodeRecordingFile("over.txt", options, everyCopy, &everyScreen, error)) << error;
    UseEveryTick(false);
    ASSERT_TRUE(DecodeRecordingFile("over.txt", options, sparseCopy, &sparseScreen, error)) << error;
    EXPECT_EQ(sparseCopy, everyCopy);
    EXPECT_EQ(sparseScreen, everyScreen);
    // The decoder's planning checked on every tick.
    UseTickMode(TickMode::Verify);
    ASSERT_TRUE(DecodeRecordingFile("over.txt", options, verifiedCopy, &verifiedScreen, error)) << error;
    EXPECT_EQ(verifiedCopy, everyCopy);
    EXPECT_EQ(verifiedScreen, everyScreen);
    EXPECT_FALSE(everyCopy.empty());
  }
}

// ---------------------------------------------------------------------------
// Each reason a tick has work, one at a time, on a station at rest.

class PlannerReasons : public NetKeyingTest {
 protected:
  static constexpr uint64_t Limit = 1000;

  void SetUp() override {
    NetKeyingTest::SetUp();
    client = std::make_unique<NetClient>(port);
    char pattern[] = "/tmp/tonekey-planner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    WriteQuietAudio(directory + "/quiet.wav");
    UseToneDetectorForAudioPorts();
    // COM1 and COM4 audio ports, not receiving until a case chooses one;
    // COM4's at a given pitch, where its detector hands its decoder blocks
    // from the start.
    std::string audio = "audio:file=" + directory + "/quiet.wav";
    StartAtRest({audio, "sim", "sim:test", audio + ",pitch=700"});
  }
  void StartAtRest(const std::vector<std::string>& ports) {
    ClearStationState();
    StartHeadless({ports});
    InitPopups();
    SetReceiveStartValues(DecodeOptions{});
    DrawReceiveScreen(DecodeOptions{});
    EnableHeadlessMouse(true);
    station.mousePresent = MouseDriverReset();
    // At rest: the line idle long enough for the character and the word
    // to have ended.
    UseEveryTick(true);
    InstallTick(TimerInterrupt);
    RunTicks(400);
    UseEveryTick(false);
    InstallTickPlanner(&stationTickPlanner);
  }
  void TearDown() override {
    readReceiveStatus = ReadPortStatus;
    StopTransmit();
    DropPttNow();
    StopHeadless();
    client.reset();
    NetKeyingTest::TearDown();
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

 public:
  static uint64_t Planned() { return stationTickPlanner.ticksOnlyCounting(Limit); }
  // Ticks before the next sample.
  static uint64_t BeforeSample() {
    int32_t left = stationReceiver.samplePeriod - stationReceiver.rxTickCounter;
    return left <= 1 ? 0 : static_cast<uint64_t>(left - 1);
  }
  void Send(const std::string& datagram) {
    client->Send(datagram);
    ASSERT_TRUE(WaitReceived(++sent));
  }
  // COM n, an audio port, receives at the sample period; its line has been
  // told the period and its readout drawn; the readout is due in refresh
  // ticks.
  static void ReceiveAudio(int n, int16_t period, int refresh) {
    station.rxPort = ComPort(n);
    stationReceiver.samplePeriod = period;
    stationReceiver.rxTickCounter = 0;
    refreshCountdown = 0;
    AudioPortTick(stationReceiver.samplePeriod);
    refreshCountdown = refresh;
  }
  std::unique_ptr<NetClient> client;
  uint64_t sent = 0;
  std::string directory;
};

uint8_t MarkAlways(SerialPort) { return 0xF0; }
// Test mode's DTR up on COM2, the transmit port, for the given ticks.
void TestDtrOnCom2(int32_t ticks) {
  ComPort(2).WriteControlLines(1);
  station.testDtrPort = ComPort(2);
  station.testDtrSince = TickNumber() - static_cast<uint64_t>(ticks);
}

TEST_F(PlannerReasons, EachReasonKeepsItsTick) {
  ASSERT_TRUE(stationReceiver.charDone && stationReceiver.wordDone);
  struct Case {
    const char* name;
    std::function<void(PlannerReasons&)> set;
    std::function<uint64_t()> expected;
  };
  auto none = [] { return Limit; };
  auto now = [] { return uint64_t{0}; };
  auto beforeSample = [] { return BeforeSample(); };
  const Case cases[] = {
      {"receive mode at rest", [](PlannerReasons&) {}, none},
      {"idle mode", [](PlannerReasons&) { station.operatingMode = ModeIdle; }, none},
      {"transmit mode, nothing to send", [](PlannerReasons&) { station.operatingMode = ModeTransmit; }, none},
      {"text in the queue", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         station.txQueue.Assign("E");
       }, now},
      {"the left button held", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         PushMouseEvent(2, 20, 1);
       }, now},
      {"the right button held", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         PushMouseEvent(2, 20, 2);
       }, now},
      {"a button held under a dialog", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         station.txWindowCovered = true;
         PushMouseEvent(2, 20, 1);
       }, none},
      {"network text under a dialog", [](PlannerReasons& t) {
         station.operatingMode = ModeTransmit;
         station.txWindowCovered = true;
         t.Send("eee");
       }, none},
      {"a mouse view open", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         station.viewOpen = true;
       }, now},
      {"the key line down", [](PlannerReasons&) {
         station.operatingMode = ModeTransmit;
         station.txQueue.Assign("T");
         RunTicks(1);
         ASSERT_TRUE(KeyLineDown());
         station.operatingMode = ModeIdle;
       }, now},
      {"PTT up", [](PlannerReasons&) {
         station.pttOnRts = true;
         RequestPtt(true);
       }, now},
      {"test mode's DTR on the transmit port", [](PlannerReasons&) { TestDtrOnCom2(0); },
       [] { return uint64_t(station.maxKeyDownTicks - 1); }},
      {"test mode's DTR at the limit next", [](PlannerReasons&) { TestDtrOnCom2(station.maxKeyDownTicks - 1); },
       now},
      {"test mode's DTR past the limit", [](PlannerReasons&) { TestDtrOnCom2(station.maxKeyDownTicks + 5); }, now},
      {"test mode's DTR up beyond the planner's reach", [](PlannerReasons&) {
         station.maxKeyDownTicks = 5000;
         TestDtrOnCom2(0);
       }, none},
      {"test mode's DTR on a port that is not the transmit port", [](PlannerReasons&) {
         TestDtrOnCom2(station.maxKeyDownTicks + 5);
         station.txPort = ComPort(1);
       }, none},
      {"a network setting", [](PlannerReasons& t) { t.Send("\x1b" "230"); }, now},
      {"network text in receive mode", [](PlannerReasons& t) { t.Send("eee"); }, none},
      {"network text in transmit mode", [](PlannerReasons& t) {
         station.operatingMode = ModeTransmit;
         t.Send("eee");
       }, now},
      {"network text with a view open", [](PlannerReasons& t) {
         station.operatingMode = ModeTransmit;
         station.viewOpen = true;
         station.mousePresent = false;
         t.Send("eee");
       }, none},
      {"a network abort", [](PlannerReasons& t) { t.Send("\x1b" "4"); }, now},
      {"a reply mark lost from the queue", [](PlannerReasons& t) {
         station.operatingMode = ModeTransmit;
         t.Send(" ^");  // a word gap: nothing keyed
         RunTicks(1);
         ASSERT_EQ(station.txQueue.length, 2);
         ASSERT_TRUE(KeyLineTickIdle());
         station.txQueue.Clear();
       }, now},
      {"network text all sent", [](PlannerReasons&) { station.txOpenedByNetwork = true; }, now},
      {"the synchro's batch full", [](PlannerReasons&) { stationReceiver.synchroCount = 20; }, now},
      {"MANUAL with the batch full", [](PlannerReasons&) {
         stationReceiver.synchroCount = 20;
         stationReceiver.autoSynchro = false;
       }, none},
      {"a line that cannot be told ahead", [](PlannerReasons&) { readReceiveStatus = MarkAlways; }, beforeSample},
      {"a mark on the line", [](PlannerReasons&) { ComPort(3).WriteControlLines(1); }, beforeSample},
      {"a mark past a full buffer", [](PlannerReasons&) {
         ComPort(3).WriteControlLines(1);
         stationReceiver.elementCount = 32;
       }, none},
      {"a character not ended", [](PlannerReasons&) { stationReceiver.charDone = false; }, beforeSample},
      {"a word blank due", [](PlannerReasons&) { stationReceiver.wordDone = false; }, beforeSample},
      {"a word gap still counted", [](PlannerReasons&) {
         stationReceiver.gapCount = static_cast<uint8_t>(stationReceiver.wordSeparation - 1);
       }, beforeSample},
      {"the console in another window", [](PlannerReasons&) { UseArea(TextArea); }, beforeSample},
      {"the cursor off the window's home", [](PlannerReasons&) { GotoXY(3, 1); }, beforeSample},
      {"another colour", [](PlannerReasons&) { TextColor(7); }, beforeSample},
      {"an audio port, its readout due in 40 ticks", [](PlannerReasons&) { ReceiveAudio(4, 200, 40); },
       [] { return uint64_t{39}; }},
      // Its decoder takes the place of the station's receiver: no sample.
      {"an audio port, a sample of the receiver due first", [](PlannerReasons&) { ReceiveAudio(4, 10, 40); },
       [] { return uint64_t{39}; }},
      {"an audio port, audio heard since the tick fed its decoder", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         // The capture thread hands over a block of audio 12.5 times a second.
         const uint64_t posted = AudioBlocksPosted();
         for (int i = 0; i < 400 && AudioBlocksPosted() == posted; i++)
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         ASSERT_NE(AudioBlocksPosted(), posted);
       }, now},
      {"an audio port back from a tick in transmit mode", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         station.operatingMode = ModeTransmit;
         RunTicks(1);
         station.operatingMode = ModeReceive;
       }, now},
      {"an audio port, its readout due next", [](PlannerReasons&) { ReceiveAudio(4, 200, 1); }, now},
      {"an audio port's line not told the period", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         stationReceiver.samplePeriod = 11;
       }, now},
      {"another audio port's line", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         station.rxPort = ComPort(1);
       }, now},
      {"the audio readout left on the frame", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         station.rxPort = ComPort(3);
       }, now},
      {"the audio readout left under a popup", [](PlannerReasons&) {
         ReceiveAudio(4, 200, 40);
         station.rxPort = ComPort(3);
         OpenPopup(20, 8, 60, 16, " popup ", 0x1F, 0x1E);
       }, beforeSample},
  };
  // Each case on the same state at rest.
  StationState rest = station;
  Receiver restReceiver = stationReceiver;
  ReceiveWindows restWindows = receiveWindows;
  ConsoleState restConsole = console;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station = rest;
    stationReceiver = restReceiver;
    receiveWindows = restWindows;
    console = restConsole;
    readReceiveStatus = ReadPortStatus;
    c.set(*this);
    EXPECT_EQ(Planned(), c.expected());
    // Back to rest: what the case left in the mailbox and the keyer taken,
    // the audio readout off the frame.
    StopTransmit();
    DropPttNow();
    DropWaitingNetworkText();
    PushMouseEvent(2, 20, 0);
    while (PopupDepth() > 0) ClosePopup();
    station = rest;
    stationReceiver = restReceiver;
    receiveWindows = restWindows;
    AudioPortTick(stationReceiver.samplePeriod);
    station.operatingMode = ModeIdle;
    readReceiveStatus = ReadPortStatus;
    ComPort(3).WriteControlLines(0);
    ComPort(2).WriteControlLines(0);
    RunTicks(5);
    ASSERT_EQ(PeekNetItem(), nullptr);
    ASSERT_TRUE(KeyLineTickIdle());
  }
}

// Counting leaves the counters as running the handler on those ticks does.
TEST_F(PlannerReasons, CountingIsRunningTicksThatOnlyCount) {
  struct Case {
    uint8_t mode;
    int32_t rxTickCounter;
    int16_t samplePeriod;
    uint64_t ticks;
    int refresh = 0;  // above 0: COM4, an audio port, receives, its readout due in this many ticks
  } cases[] = {
      {ModeReceive, 0, 10, 1},       {ModeReceive, 4, 10, 6},
      {ModeReceive, 9, 10, 1},       {ModeReceive, 2, 10, 997},
      {ModeReceive, 30, 10, 50},     // past its limit: counted on, wrapped
      {ModeReceive, 0, 1, 70000},    {ModeReceive, 0, 0, 40},
      {ModeIdle, 3, 10, 123},        {ModeTransmit, 7, 10, 4000},
      {ModeReceive, 0, 200, 136, 137}, {ModeReceive, 0, 200, 1, 2},
      {ModeReceive, 0, 10, 5, 6},      {ModeReceive, 0, 10, 9, 40},
      {ModeIdle, 0, 200, 500, 3},    // not received in idle mode: nothing counts down
  };
  station.operatingMode = ModeReceive;
  StationState rest = station;
  Receiver restReceiver = stationReceiver;
  ReceiveWindows restWindows = receiveWindows;
  ConsoleState restConsole = console;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " rx " << c.rxTickCounter << "/" << c.samplePeriod
                                    << " ticks " << c.ticks << " refresh " << c.refresh);
    auto set = [&] {
      station = rest;
      stationReceiver = restReceiver;
      receiveWindows = restWindows;
      console = restConsole;
      if (c.refresh > 0) ReceiveAudio(4, c.samplePeriod, c.refresh);
      station.operatingMode = c.mode;
      stationReceiver.rxTickCounter = c.rxTickCounter;
      stationReceiver.samplePeriod = c.samplePeriod;
    };
    set();
    ASSERT_EQ(stationTickPlanner.ticksOnlyCounting(c.ticks), c.ticks);
    for (uint64_t i = 0; i < c.ticks; i++) TimerInterrupt();
    int32_t ranRxTicks = stationReceiver.rxTickCounter;
    int ranRefresh = refreshCountdown;
    set();
    stationTickPlanner.countTicks(c.ticks);
    EXPECT_EQ(stationReceiver.rxTickCounter, ranRxTicks);
    EXPECT_EQ(refreshCountdown, ranRefresh);
    // The readout off the frame for the next case.
    station = rest;
    stationReceiver = restReceiver;
    receiveWindows = restWindows;
    AudioPortTick(stationReceiver.samplePeriod);
  }
}

// A recorded line: the ticks up to the first sample that reads its tone
// only count.
TEST_F(PlannerReasons, ARecordedLineWakesForTheFirstSampleOfItsTone) {
  for (int silence : {3000, 3001, 3003, 3500}) {  // the line at rest first
    SCOPED_TRACE(silence);
    sim::Recording recording;
    recording.Add(false, int64_t{silence} * 1000000);
    recording.Add(true, 500000000);
    char path[] = "/tmp/tonekey-planner-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = recording.ToText();
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    StopHeadless();
    StartAtRest({"sim", "sim", std::string("sim:line=") + path});
    unlink(path);
    ASSERT_EQ(stationReceiver.elementCount, 1);
    uint64_t planned = Planned();
    UseEveryTick(true);
    uint64_t ran = 0;
    while (stationReceiver.elementCount == 1 && ran < 2000) {
      RunTicks(1);
      ran++;
    }
    ASSERT_GT(stationReceiver.elementCount, 1);
    EXPECT_EQ(planned, ran - 1);
  }
}

// ---------------------------------------------------------------------------
// The tick thread in real time, sleeping across the ticks that only count.

class SparseTickThread : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-sparse-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    ClearStationState();
    StartHeadless({{"sim", "sim:log=" + directory + "/tx.log"}});
    platform::headless = false;  // the real tick thread
    SetStartValues();
    station.operatingMode = ModeTransmit;
    UseEveryTick(false);
    InstallTickPlanner(&stationTickPlanner);
    InstallTick(TimerInterrupt);
  }
  void TearDown() override {
    platform::LockStation();
    RemoveTick();
    platform::UnlockStation();
    platform::headless = true;
    StopHeadless();
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static int64_t Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  // The last tick due at the instant, on the schedule of the moment.
  static uint64_t TickDueAt(int64_t instant) {
    int64_t since = instant - platform::TickScheduleOrigin();
    return since < 0 ? 0 : static_cast<uint64_t>(static_cast<__int128>(since) * TimerClock / (TimerDivisor * int64_t{1000000000}));
  }
  // Tick numbers of the key line's downs in the log.
  std::vector<uint64_t> KeyDowns() {
    std::ifstream in(directory + "/tx.log");
    std::vector<uint64_t> downs;
    std::string microseconds, value;
    uint64_t tick;
    while (in >> tick >> microseconds >> value)
      if (std::stoi(value, nullptr, 16) & 1) downs.push_back(tick);
    return downs;
  }
  std::string directory;
};

TEST_F(SparseTickThread, AKeyTypedInIdleTransmitModeKeysWithinTwoTicks) {
  for (int typed = 0; typed < 5; typed++) {
    // Idle long enough for the thread to be asleep across many ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * typed));
    int64_t before = Now();
    platform::LockStation();
    // The ticks slept across are counted, up to the moment.
    uint64_t tick = TickNumber();
    EXPECT_GE(tick, TickDueAt(before));
    EXPECT_LE(tick, TickDueAt(Now()));
    size_t downsBefore = KeyDowns().size();
    station.txQueue.Append('E');
    platform::UnlockStation();
    // Keyed and sent (a dot), within a bound that a lost wake-up (a sleep
    // of up to an hour) would not meet.
    bool sent = false;
    for (int i = 0; i < 2000 && !sent; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      platform::LockStation();
      sent = station.txQueue.Empty() && !KeyLineDown();
      platform::UnlockStation();
    }
    ASSERT_TRUE(sent) << "the tick did not wake for the typed key";
    std::vector<uint64_t> downs = KeyDowns();
    ASSERT_GT(downs.size(), downsBefore);
    EXPECT_LE(downs[downsBefore], tick + 2) << "typed on tick " << tick;
  }
}

TEST_F(SparseTickThread, NetworkTextWakesTheSleepingTickAndItsReplyGoesOut) {
  // Opened as start-up opens it, with the station held.
  std::string error;
  platform::LockStation();
  bool opened = OpenNetKeying("127.0.0.1", 0, error);
  StartNetKeying();
  platform::UnlockStation();
  ASSERT_TRUE(opened) << error;
  {
    NetClient client(NetKeyingPort());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.Send("e^"));
    bool keyed = false;
    for (int i = 0; i < 2000 && !keyed; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      keyed = !KeyDowns().empty();
    }
    EXPECT_TRUE(keyed) << "the tick did not wake for the network's text";
    // Once keyed, the tick finishes the reply and the sleeping listener
    // sends it.
    EXPECT_EQ(client.Receive(2000), "e\r\n");
  }
  platform::LockStation();
  StopNetKeying();
  platform::UnlockStation();
}

// PTT asked on and off over the network at uneven moments, the line idle
// between: the tick count stays on the clock, in every way the ticks run,
// and the schedule never restarts (which would drop ticks).
TEST_F(SparseTickThread, PttRequestsOnAnIdleLineKeepTheCountOnTheClock) {
  platform::LockStation();
  RemoveTick();
  station.operatingMode = ModeReceive;
  station.pttOnRts = true;
  station.pttTailTicks = 0;
  std::string error;
  bool opened = OpenNetKeying("127.0.0.1", 0, error);
  StartNetKeying();
  platform::UnlockStation();
  ASSERT_TRUE(opened) << error;
  for (TickMode mode : {TickMode::Planned, TickMode::Verify, TickMode::Every}) {
    SCOPED_TRACE(static_cast<int>(mode));
    platform::LockStation();
    RemoveTick();
    UseTickMode(mode);
    InstallStationTick();
    platform::UnlockStation();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t origin = platform::TickScheduleOrigin();
    NetClient client(NetKeyingPort());
    // Pauses of more than the 64 ticks the schedule catches up on at once.
    const int pauses[] = {300, 5, 260, 40, 0, 120, 280, 10};
    for (int i = 0; i < 8; i++) {
      ASSERT_TRUE(client.Send(i % 3 == 2 ? "\x1b" "a0" : i % 2 ? "\x1b" "a1" : "\x1b" "a0"));
      std::this_thread::sleep_for(std::chrono::milliseconds(pauses[i]));
    }
    client.Send("\x1b" "a0");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::LockStation();
    int64_t now = Now();
    uint64_t tick = TickNumber();
    EXPECT_EQ(platform::TickScheduleOrigin(), origin) << "the schedule restarted";
    // Against the clock since the schedule began.
    uint64_t due = static_cast<uint64_t>(static_cast<__int128>(now - origin) * TimerClock / (TimerDivisor * int64_t{1000000000}));
    EXPECT_GE(tick + 2, due);
    EXPECT_LE(tick, due + 1);
    EXPECT_FALSE(station.pttPort.Present());
    platform::UnlockStation();
  }
  platform::LockStation();
  StopNetKeying();
  UseTickMode(TickMode::Planned);
  platform::UnlockStation();
}

}  // namespace
