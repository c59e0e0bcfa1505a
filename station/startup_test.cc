// The main screen as start-up draws it, the help popup at start, and the
// shutdown.
#include "station/startup.h"

#include <gtest/gtest.h>

#include "core/operator_station.h"
#include "core/screen.h"
#include "logbook/transcript.h"
#include "platform/internal.h"
#include "sim/cw_generator.h"
#include "receiver/decoder.h"
#include "receiver/receiver.h"
#include "station/offline.h"
#include "station/tick.h"
#include "tests/file_fixture.h"
#include "tests/text_pattern.h"
#include "transmitter/queue.h"
#include "tui/popup.h"

class MainScreen : public HeadlessStation {
 protected:
  void StartStation() {
    PushKeys({'x'});  // closes the help popup
    StartUp();
  }
};

TEST_F(MainScreen, LabelsStandAtTheirPlacesInTheirColours) {
  StartStation();
  struct Label {
    int column, row;
    const char* text;
    uint8_t attr;
  } labels[] = {
      {58, 15, " CORRESPONDENT ", 15},
      {53, 16, "HIS CALL :", 15},
      {53, 17, "HIS RST  :  599", 15},
      {53, 18, "HIS NAME :", 15},
      {51, 10, "  T O N E K E Y v 2.6", 7},
      {51, 11, "       ** Q X 9 Z Z **", 7},
      {51, 13, "       Alt-H  for help", 7},
      {18, 1, " INPUT ", 13},
      {18, 5, " CORRECTED ", 14},
      {18, 9, " TEXT ", 12},
      {3, 24, "SPEED: 70", 15},
      {15, 24, "SYNCHRO: AUTO F", 15},
      {32, 24, "RX: COM3/CTS", 15},
      {48, 24, "WORD-SEP:  7", 15},
      {63, 24, "TX:  70/COM2", 15},
      {51, 20, "BUFFERS FILE:  ....  (ALT-B)", 15},
      {51, 21, "MACROS  FILE:  ....  (ALT-M)", 15},
      {51, 22, "CONFIG  FILE:  none", 15},
  };
  for (const Label& label : labels) {
    int length = static_cast<int>(std::strlen(label.text));
    EXPECT_EQ(Text(label.column, label.row, length), label.text);
    for (int i = 0; i < length; i++)
      EXPECT_EQ(At(label.column + i, label.row).attr, label.attr) << label.text << " column " << label.column + i;
  }
  EXPECT_EQ(Text(51, 12, 28), std::string(28, '\xC4'));
  EXPECT_EQ(At(9, 24).ch, ' ');   // 70 right-aligned in columns 9..11
  EXPECT_EQ(At(58, 24).ch, ' ');  // 7 in columns 58..59
}

TEST_F(MainScreen, BoxesHaveTheirCornersAndColours) {
  StartStation();
  struct Box {
    int x1, y1, x2, y2;
    uint8_t attr;
  } boxes[] = {{50, 15, 79, 19, 15}, {50, 9, 79, 14, 7},  {1, 1, 79, 4, 13},  {1, 5, 79, 8, 14},
               {1, 9, 48, 18, 12},  {1, 23, 79, 25, 15}, {1, 19, 6, 21, 8},  {43, 19, 48, 21, 8}};
  for (const Box& b : boxes) {
    EXPECT_EQ(At(b.x1, b.y1).ch, 0xDA) << b.x1 << "," << b.y1;
    EXPECT_EQ(At(b.x2, b.y1).ch, 0xBF) << b.x2 << "," << b.y1;
    EXPECT_EQ(At(b.x1, b.y2).ch, 0xC0) << b.x1 << "," << b.y2;
    EXPECT_EQ(At(b.x2, b.y2).ch, 0xD9) << b.x2 << "," << b.y2;
    EXPECT_EQ(At(b.x1, b.y1 + 1).ch, 0xB3);
    EXPECT_EQ(At(b.x2, b.y2 - 1).ch, 0xB3);
    EXPECT_EQ(At(b.x1 + 1, b.y2).ch, 0xC4);
    EXPECT_EQ(At(b.x1, b.y1).attr, b.attr);
    EXPECT_EQ(At(b.x2, b.y2).attr, b.attr);
  }
  EXPECT_EQ(Text(3, 20, 2), "F1");
  EXPECT_EQ(Text(45, 20, 2), "F8");
  EXPECT_EQ(At(45, 20).attr, 8);
  // The macro slot row: fifteen dark labels and a white greeting label.
  for (int slot = 1; slot <= 15; slot++) {
    EXPECT_EQ(At(3 * slot - 1, 22).ch, static_cast<uint8_t>("0123456789ABCDE"[slot - 1]));
    EXPECT_EQ(At(3 * slot - 1, 22).attr, 8);
  }
  EXPECT_EQ(At(47, 22).ch, 'F');
  EXPECT_EQ(At(47, 22).attr, 15);
  for (int row = 1; row <= 25; row++) EXPECT_EQ(At(80, row), (Cell{' ', 0x07})) << "column 80 row " << row;
}

TEST_F(MainScreen, HelpPopupIsShownOnceAndItsKeyIsConsumed) {
  bool helpSeen = false;
  SetHeadlessKeyReadHook([&] {
    helpSeen = true;
    EXPECT_EQ(Text(47, 1, 14), " *** HELP *** ");
    EXPECT_EQ(At(47, 1).attr, 11);
    EXPECT_EQ(At(31, 1).ch, 0xC9);
    EXPECT_EQ(At(31, 2).attr, 12);
    EXPECT_EQ(Text(32, 2, 13), "    RECEIVER:");
    EXPECT_EQ(At(36, 2).attr, 5);
    EXPECT_EQ(At(36, 24).attr, 2);
    EXPECT_EQ(Text(32, 24, 40), "    ESC      -  TX stop / toggle RX mode");
    // Alt-L has its row: Alt-B and Alt-M share one, so the popup keeps its
    // size and every key stays listed.
    EXPECT_EQ(Text(32, 8, 43), "    ALT-B/M   -  buffers / macros file menu");
    EXPECT_EQ(Text(32, 10, 43), "    ALT-L     -  log contact to TONEKEY.ADI");
    EXPECT_EQ(station.operatingMode, ModeIdle);
  });
  PushKeys({0, 72});  // an arrow: its scan code is left for the command loop
  StartUp();
  SetHeadlessKeyReadHook(nullptr);
  EXPECT_TRUE(helpSeen);
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(PopupDepth(), 0);
  EXPECT_EQ(Text(31, 1, 10), std::string(10, '\xC4'));  // the INPUT box is whole again
  EXPECT_EQ(At(79, 1).ch, 0xBF);
  EXPECT_EQ(ReadKey(), 72);
  EXPECT_FALSE(KeyPressed());
}

TEST_F(MainScreen, StartValues) {
  Start({"sim", "sim"});
  StartStation();
  EXPECT_EQ(ComPort(1).Number(), 1);
  EXPECT_EQ(ComPort(2).Number(), 2);
  EXPECT_FALSE(ComPort(3).Present());  // two ports: COM3 and COM4 do not exist
  EXPECT_FALSE(station.rxPort.Present());
  EXPECT_EQ(station.txPort, ComPort(2));
  EXPECT_EQ(station.dotTicks, 14);
  EXPECT_EQ(station.dashTicks, 42);
  EXPECT_EQ(station.elementGapTicks, 10);
  EXPECT_EQ(station.letterGapTicks, 42);
  EXPECT_EQ(stationReceiver.samplePeriod, 10);
  EXPECT_EQ(stationReceiver.wordSeparation, 7);
  EXPECT_TRUE(station.macroSlots[2].Equals("599"));
  EXPECT_EQ(platform::cursorStart, 0x20);  // the cursor is hidden
}

// The pointer is held to the button area: the buffer boxes and slot labels
// (columns 1..48, rows 19..22) and row 18 from 6 units down.
TEST_F(MainScreen, PointerIsHeldToTheButtonArea) {
  EnableHeadlessMouse(true);
  StartStation();
  ASSERT_TRUE(station.mousePresent);
  struct Case {
    int column, row;  // 0-based cell of the report
    int x, y;         // the position read back
  } cases[] = {{79, 24, 376, 168}, {0, 0, 0, 138}, {47, 21, 376, 168}, {5, 18, 40, 144}};
  for (const Case& c : cases) {
    PushMouseEvent(c.column, c.row, 0);
    int x, y, buttons;
    MouseDriverRead(x, y, buttons);
    EXPECT_EQ(x, c.x) << c.column << "," << c.row;
    EXPECT_EQ(y, c.y) << c.column << "," << c.row;
  }
}

TEST_F(MainScreen, ShutdownClearsDtrOfTheReceivePortAndSignsOff) {
  Start({"sim", "sim", "sim"});
  StartStation();
  ComPort(3).WriteControlLines(0x0B);  // COM3: DTR, RTS and OUT2 up
  Shutdown();
  EXPECT_EQ(ComPort(3).ControlLines(), 0x08);  // DTR and RTS down, OUT2 kept
  EXPECT_EQ(platform::cursorStart, 6);  // the normal cursor again
  EXPECT_EQ(Text(1, 1, 19), "73 de Sam - QX9ZZ! ");
  EXPECT_EQ(At(1, 1).attr, 0x07);
  EXPECT_EQ(Text(1, 2, 80), std::string(80, ' '));
}

TEST_F(MainScreen, TheOperatorsCallInTheBannerAndTheSignOff) {
  struct Case {
    const char *call, *name, *banner, *signOff;
  } cases[] = {
      {"QX2ABC", "Joe", "      ** Q X 2 A B C **     ", "73 de Joe - QX2ABC!"},
      {"VP2E/QX9ZZ", "", "  ** V P 2 E / Q X 9 Z Z ** ", "73 de VP2E/QX9ZZ!"},
      {"VP2E/QX9ZZ/M", "", "     ** VP2E/QX9ZZ/M **     ", "73 de VP2E/QX9ZZ/M!"},
  };
  for (const Case& c : cases) {
    Start({"sim", "sim", "sim"});
    operatorStation.call = c.call;
    operatorStation.name = c.name;
    StartStation();
    EXPECT_EQ(Text(51, 11, 28), c.banner) << c.call;
    EXPECT_EQ(At(79, 11).ch, 0xB3) << c.call;  // the box's right side stands
    EXPECT_EQ(Text(51, 10, 21), "  T O N E K E Y v 2.6");
    Shutdown();
    EXPECT_EQ(Text(1, 1, 80), c.signOff + std::string(80 - std::strlen(c.signOff), ' ')) << c.call;
  }
  operatorStation = OperatorStation{};
}

TEST_F(MainScreen, DrawBoxLeavesColumnEightyAlone) {
  DrawBox(1, 1, 79, 4, 13);
  for (int row = 1; row <= 4; row++) EXPECT_EQ(At(80, row), (Cell{' ', 0x07}));
  DrawBox(5, 10, 6, 10, 2);  // two cells wide, one high: corners only
  EXPECT_EQ(At(5, 10).ch, 0xC0);
  EXPECT_EQ(At(6, 10).ch, 0xD9);
}

// ---------------------------------------------------------------------------
// The transcript of the station: what the receive chain decodes from a
// recording and what the keyer sends of a buffer.

class StationTranscript : public StationInDirectory {
 protected:
  void TearDown() override {
    StopTranscriptCopy();
    keyedCharacterHook = nullptr;
    SetTranscriptClock(nullptr);
    StopTranscript();
    StationInDirectory::TearDown();
  }
  // The time of the tick that runs: 2024-05-01 12:00:00 UTC at firstTick.
  static inline uint64_t firstTick = 0;
  static int64_t TickClock() {
    return 1714564800000 + static_cast<int64_t>((TickNumber() - firstTick) * TimerDivisor * 1000 / TimerClock);
  }
};

TEST_F(StationTranscript, ReceivedAndSentLines) {
  // Two overs of the other station, 12 s apart.
  sim::Recording recording;
  sim::CwGenerator generator(7);
  sim::CwKeying keying;
  keying.wpm = 18;
  std::string error;
  ASSERT_TRUE(generator.Key("VVV CQ CQ DE QX2ABC K", keying, recording, error)) << error;
  generator.Silence(12000, recording);
  ASSERT_TRUE(generator.Key("QX2ABC DE QX9ZZ", keying, recording, error)) << error;
  generator.Silence(1000, recording);
  WriteFile("over.txt", recording.ToText());
  std::string copy;
  ASSERT_TRUE(DecodeRecordingFile("over.txt", DecodeOptions{}, copy, nullptr, error)) << error;
  ASSERT_NE(NormalizeCopy(copy).find("DE QX9ZZ"), std::string::npos) << copy;

  Start({"sim", "sim", "sim:line=over.txt", "sim"});
  SetReceiveStartValues(DecodeOptions{});
  DrawReceiveScreen(DecodeOptions{});
  ASSERT_TRUE(OpenTranscript("QSO.TXT", error)) << error;
  firstTick = TickNumber();
  SetTranscriptClock(TickClock);
  StartTranscriptOfStation();
  InstallTick(TimerInterrupt);
  RunTicks(static_cast<int>(recording.LengthTicks()));

  // Then a buffer is sent, AR at its end.
  station.operatingMode = ModeTransmit;
  station.txQueue.Assign(" QX2ABC DE QX9ZZ \x01");
  for (int i = 0; i < 100000 && !station.txQueue.Empty(); i++) RunTicks(1);
  ASSERT_TRUE(station.txQueue.Empty());
  ReleaseMachine();  // the ending writes the rest

  std::string text = ReadFile("QSO.TXT");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << text;
  // "2024-05-01 12:MM:SSZ RX text": the seconds after noon, the
  // direction, the text.
  struct Line {
    int seconds;
    std::string direction, text;
  } first, second, third;
  for (auto [line, parsed] : {std::pair{&lines[0], &first}, {&lines[1], &second}, {&lines[2], &third}}) {
    ASSERT_TRUE(FitsPattern(*line, "2024-05-01 12:##:##Z ?X *")) << *line;
    parsed->seconds = std::stoi(line->substr(14, 2)) * 60 + std::stoi(line->substr(17, 2));
    parsed->direction = line->substr(21, 2);
    parsed->text = line->substr(24);
  }
  // The quiet of 12 s splits the received copy in two lines.
  EXPECT_EQ(first.direction, "RX");
  EXPECT_EQ(second.direction, "RX");
  EXPECT_EQ(Cp437ToUtf8(NormalizeCopy(copy)), first.text + " " + second.text);
  EXPECT_EQ(second.text, "QX2ABC DE QX9ZZ");
  EXPECT_LE(first.seconds, 1);  // the first character, decoded within a second
  EXPECT_GE(second.seconds - first.seconds, 12);
  EXPECT_EQ(third.direction, "TX");
  EXPECT_EQ(third.text, "QX2ABC DE QX9ZZ AR");
  EXPECT_GE(third.seconds, second.seconds);
}

// ---------------------------------------------------------------------------
// The start-up ports: the start values, one device, TONEKEY.CFG and the
// command line's --rx and --tx, on the status line and the border under it.

class StartPorts : public StationInDirectory {
 protected:
  void StartWith(const std::vector<std::string>& ports, const char* config, const StationOptions& options) {
    Start(ports);
    InitPopups();
    if (config) WriteFile("TONEKEY.CFG", config);
    PushKeys({'x'});  // closes the help popup
    StartUp(options);
  }
  // A label that ends at column last of row 25.
  static std::string EndingAt(int last, size_t length) {
    return Text(last - static_cast<int>(length) + 1, 25, static_cast<int>(length));
  }
};

TEST_F(StartPorts, OneDeviceTheConfigFileAndTheOptionsInTheirOrder) {
  const std::vector<std::string> none, one = {"sim:loop"}, two = {"sim", "sim:loop"},
                                       four = {"sim", "sim", "sim", "sim:test"};
  struct Case {
    const char* what;
    std::vector<std::string> ports;
    const char* config;  // nullptr: no TONEKEY.CFG
    int rxOption, lineOption, txOption;
    int rx, line, tx;    // what the station uses: COMn, line bit
    const char* rxField;   // "RX: COMn/LLL" at column 32
    const char* txField;   // "/COMn" at column 70
    std::string rxDevice, txDevice;
  } cases[] = {
      {"no device", none, nullptr, 0, 0, 0, 3, 4, 2, "RX: COM3/CTS", "/COM2", " COM3: none ", " COM2: none "},
      {"one device", one, nullptr, 0, 0, 0, 1, 4, 1, "RX: COM1/CTS", "/COM1", " COM1: sim:loop ",
       " COM1: sim:loop "},
      {"one device, a line", one, nullptr, 1, 5, 0, 1, 5, 1, "RX: COM1/DSR", "/COM1", " COM1: sim:loop ",
       " COM1: sim:loop "},
      {"one device, RI", one, nullptr, 0, 6, 0, 1, 6, 1, "RX: COM1/RI ", "/COM1", " COM1: sim:loop ",
       " COM1: sim:loop "},
      {"two devices", two, nullptr, 0, 0, 0, 3, 4, 2, "RX: COM3/CTS", "/COM2", " COM3: none ", " COM2: sim:loop "},
      {"two devices, options", two, nullptr, 2, 7, 1, 2, 7, 1, "RX: COM2/DCD", "/COM1", " COM2: sim:loop ",
       " COM1: sim "},
      // TONEKEY.CFG takes the place of the one-device choice ...
      {"one device, the file", one, "RXPORT3\r\nTXPORT2\r\nDSR\r\n", 0, 0, 0, 3, 5, 2, "RX: COM3/DSR", "/COM2",
       " COM3: none ", " COM2: none "},
      // ... and the options win over it, each for what it names.
      {"one device, the file, --rx", one, "RXPORT3\r\nTXPORT2\r\nDSR\r\n", 1, 0, 0, 1, 5, 2, "RX: COM1/DSR",
       "/COM2", " COM1: sim:loop ", " COM2: none "},
      {"four devices, the file, --tx", four, "RXPORT1\r\nTXPORT4\r\nRI\r\n", 0, 0, 3, 1, 6, 3, "RX: COM1/RI ",
       "/COM3", " COM1: sim ", " COM3: sim "},
      {"four devices, the file, --rx with a line", four, "RXPORT1\r\nTXPORT4\r\nRI\r\n", 4, 4, 0, 4, 4, 4,
       "RX: COM4/CTS", "/COM4", " COM4: sim:test ", " COM4: sim:test "},
  };
  for (const Case& c : cases) {
    StationOptions options;
    options.rxPort = c.rxOption;
    options.rxLine = static_cast<uint8_t>(c.lineOption);
    options.txPort = c.txOption;
    StartWith(c.ports, c.config, options);
    EXPECT_EQ(station.rxPort, ComPort(c.rx)) << c.what;
    EXPECT_EQ(station.txPort, ComPort(c.tx)) << c.what;
    EXPECT_EQ(station.rxLine, c.line) << c.what;
    EXPECT_EQ(Text(32, 24, 12), c.rxField) << c.what;
    EXPECT_EQ(Text(70, 24, 5), c.txField) << c.what;
    EXPECT_EQ(EndingAt(45, c.rxDevice.size()), c.rxDevice) << c.what;
    EXPECT_EQ(EndingAt(77, c.txDevice.size()), c.txDevice) << c.what;
    EXPECT_EQ(At(39, 24).attr, 15) << c.what;
    EXPECT_FALSE(station.configDirty) << c.what << ": start values are not offered for saving";
    std::remove("TONEKEY.CFG");
  }
}
