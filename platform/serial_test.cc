// The serial ports: bit mapping and failures through a fake device, refusal
// of things that are not serial ports, and the simulated ports' options.
#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"
#include "sim/port_recordings.h"
#include "sim/recording.h"

namespace {


// A device whose modem lines the test sets, recording every call.
struct FakeDevice {
  int lines = 0;       // TIOCM_* status and control bits as the device has them
  int failWith = 0;    // errno that every call returns once set
  int failGetWith = 0;  // errno that reading the lines returns once set
  std::vector<std::string> calls;
  bool open = false;
};
FakeDevice fakes[4];

int FakeIndex(const char* path) {
  std::string p = path;
  if (p.rfind("fake", 0) != 0 || p.size() != 5 || p[4] < '0' || p[4] > '3') return -1;
  return p[4] - '0';
}

int FakeOpen(const char* path, std::string& error) {
  int i = FakeIndex(path);
  if (i < 0) {
    error = "no such fake";
    return -1;
  }
  fakes[i].open = true;
  return i;
}
int FakeGetLines(int handle, int& lines) {
  FakeDevice& d = fakes[handle];
  d.calls.push_back("get");
  if (d.failWith) return d.failWith;
  if (d.failGetWith) return d.failGetWith;
  lines = d.lines;
  return 0;
}
std::string LineNames(int bits) {
  std::string s;
  if (bits & TIOCM_DTR) s += "DTR";
  if (bits & TIOCM_RTS) s += s.empty() ? "RTS" : "|RTS";
  return s;
}
int FakeRaise(int handle, int bits) {
  FakeDevice& d = fakes[handle];
  d.calls.push_back("raise " + LineNames(bits));
  if (d.failWith) return d.failWith;
  d.lines |= bits;
  return 0;
}
int FakeLower(int handle, int bits) {
  FakeDevice& d = fakes[handle];
  d.calls.push_back("lower " + LineNames(bits));
  if (d.failWith) return d.failWith;
  d.lines &= ~bits;
  return 0;
}
void FakeClose(int handle) { fakes[handle].open = false; }

const platform::SerialDeviceAccess fakeAccess = {FakeOpen, FakeGetLines, FakeRaise, FakeLower, FakeClose, nullptr};

// Calls made since the last look, then forgotten.
std::vector<std::string> TakeCalls(int i) {
  std::vector<std::string> calls;
  calls.swap(fakes[i].calls);
  return calls;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (FakeDevice& d : fakes) d = FakeDevice{};
    platform::UseSerialDeviceAccess(&fakeAccess);
    char pattern[] = "/tmp/tonekey-serial-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    StopHeadless();
    platform::emergencyStop.store(false);
    platform::UseSerialDeviceAccess(nullptr);
    UseRecordingsForSimulatedPorts();
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A headless machine on these ports with a tick that does nothing, so
  // that RunTicks advances the tick count.
  static void Start(const std::vector<std::string>& names) {
    StartHeadless({names});
    InstallTick([] {});
  }
  // Opens the ports as the command line would; returns the refusal, or ""
  // when they opened.
  static std::string Refusal(const std::vector<std::string>& names) {
    std::string error;
    if (platform::OpenSerialPorts(names, error)) return "";
    EXPECT_FALSE(error.empty());
    return error;
  }
  std::string dir;
};

TEST_F(SerialTest, PortsAreTheNamedDevicesInOrder) {
  Start({"sim", "fake1", "sim:loop"});
  EXPECT_EQ(SerialPortCount(), 3);
  // COM2 is the fake device: its status lines show on COM2, not elsewhere.
  fakes[1].lines = TIOCM_CTS;
  EXPECT_EQ(SerialStatusLines(2), 0x10);
  EXPECT_EQ(SerialStatusLines(1), 0);
  // COM4 is absent, and so is every number outside 1..4: they read
  // nothing and take no write.
  for (int n : {4, 5, 0, -1, 256}) {
    EXPECT_EQ(SerialStatusLines(n), 0) << "COM" << n;
    EXPECT_EQ(SerialControlLines(n), 0) << "COM" << n;
    SetSerialControlLines(n, 0xFF);
    EXPECT_EQ(SerialControlLines(n), 0) << "COM" << n;
  }
  EXPECT_EQ(SerialControlLines(1), 0);
  EXPECT_EQ(TakeCalls(1), std::vector<std::string>{"get"}) << "the one status read above, no line change";
}

TEST_F(SerialTest, NoPortsNamedMeansNone) {
  Start({});
  EXPECT_EQ(SerialPortCount(), 0);
  EXPECT_EQ(SerialStatusLines(1), 0);
}

TEST_F(SerialTest, StatusRegisterBitsComeFromTheDeviceLines) {
  Start({"fake0"});
  struct Case {
    int lines;
    uint8_t msr;
  } cases[] = {
      {0, 0x00},
      {TIOCM_CTS, 0x10},
      {TIOCM_DSR, 0x20},
      {TIOCM_RNG, 0x40},
      {TIOCM_CD, 0x80},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD, 0xF0},
      {TIOCM_DSR | TIOCM_CD, 0xA0},
      // Control lines and the others never show as status bits.
      {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0x00},
  };
  for (const Case& c : cases) {
    fakes[0].lines = c.lines;
    EXPECT_EQ(SerialStatusLines(1), c.msr) << "lines 0x" << std::hex << c.lines;
  }
}

TEST_F(SerialTest, ControlRegisterDrivesDtrAndRtsOnlyWhenTheyChange) {
  Start({"fake0"});
  struct Step {
    uint8_t write;
    std::vector<std::string> calls;
  } steps[] = {
      {0x01, {"raise DTR"}},
      {0x01, {}},  // the keyer's repeated key-down costs nothing
      {0x03, {"raise RTS"}},
      {0x0F, {}},  // OUT1 and OUT2 are kept, not driven
      {0x0E, {"lower DTR"}},
      {0x01, {"lower RTS", "raise DTR"}},
      {0x00, {"lower DTR"}},
      {0x00, {}},
      {0xFF, {"raise DTR|RTS"}},
      {0x10, {"lower DTR|RTS"}},
  };
  for (const Step& s : steps) {
    SetSerialControlLines(1, s.write);
    EXPECT_EQ(SerialControlLines(1), s.write) << "all eight bits read back";
    EXPECT_EQ(TakeCalls(0), s.calls) << "after writing 0x" << std::hex << int(s.write);
  }
}

TEST_F(SerialTest, DropAllPortLinesLowersRaisedLinesAndKeepsTheRest) {
  Start({"fake0", "fake1", "sim"});
  SetSerialControlLines(1, 0x0D);
  SetSerialControlLines(3, 0x03);
  TakeCalls(0);
  platform::DropAllPortLines();
  EXPECT_EQ(TakeCalls(0), std::vector<std::string>{"lower DTR|RTS"});
  EXPECT_EQ(fakes[0].lines & (TIOCM_DTR | TIOCM_RTS), 0);
  EXPECT_EQ(SerialControlLines(1), 0x0C);
  EXPECT_EQ(SerialControlLines(3), 0x00);
  // Once stopped for an emergency the ports take no more writes.
  platform::emergencyStop.store(true);
  SetSerialControlLines(1, 0x01);
  EXPECT_EQ(SerialControlLines(1), 0x0C);
  EXPECT_TRUE(TakeCalls(0).empty());
}

TEST_F(SerialTest, ClosingLowersLinesAndClosesTheDevice) {
  Start({"fake0"});
  SetSerialControlLines(1, 0x01);
  TakeCalls(0);
  platform::CloseSerialPorts();
  EXPECT_EQ(TakeCalls(0), std::vector<std::string>{"lower DTR|RTS"});
  EXPECT_FALSE(fakes[0].open);
  EXPECT_EQ(SerialPortCount(), 0);
}

TEST_F(SerialTest, DeviceThatFailsWhileRunningReadsLowDropsWritesAndIsReported) {
  struct Case {
    const char* what;
    int error;
    bool failOnRead;  // else on a write
    const char* report;
  } cases[] = {
      {"pulled out, seen on a read", EIO, true, "tonekey: fake1 failed while running: Input/output error\n"},
      {"gone, seen on a write", ENXIO, false, "tonekey: fake1 failed while running: No such device or address\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (FakeDevice& d : fakes) d = FakeDevice{};
    Start({"fake0", "fake1"});
    EXPECT_EQ(platform::SerialFailureReport(), "");
    fakes[1].lines = TIOCM_CTS | TIOCM_CD;
    EXPECT_EQ(SerialStatusLines(2), 0x90);
    fakes[1].failWith = c.error;
    if (c.failOnRead)
      EXPECT_EQ(SerialStatusLines(2), 0);
    else
      SetSerialControlLines(2, 0x01);
    TakeCalls(1);
    // From now on the device is left alone.
    EXPECT_EQ(SerialStatusLines(2), 0);
    SetSerialControlLines(2, 0x02);
    SetSerialControlLines(2, 0x00);
    platform::DropAllPortLines();
    EXPECT_TRUE(TakeCalls(1).empty());
    EXPECT_EQ(platform::SerialFailureReport(), c.report);
    // The other device goes on working.
    fakes[0].lines = TIOCM_DSR;
    EXPECT_EQ(SerialStatusLines(1), 0x20);
    StopHeadless();
  }
}

// A device that stops answering reads while its key line is up: the line
// goes down as it is given up, not at the end of the program.
TEST_F(SerialTest, DeviceThatFailsWithItsKeyLineUpHasTheLineLowered) {
  Start({"fake0"});
  SetSerialControlLines(1, 0x03);
  ASSERT_EQ(fakes[0].lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
  fakes[0].failGetWith = EIO;
  EXPECT_EQ(SerialStatusLines(1), 0);
  EXPECT_EQ(fakes[0].lines & (TIOCM_DTR | TIOCM_RTS), 0);
  SetSerialControlLines(1, 0x01);  // writes are dropped from now on
  EXPECT_EQ(fakes[0].lines & TIOCM_DTR, 0);
}

TEST_F(SerialTest, ThingsThatAreNotSerialPortsAreRefusedByName) {
  platform::UseSerialDeviceAccess(nullptr);  // the system's devices
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string pty = ptsname(master);
  std::string plain = WriteFile("plain.txt", "not a port\n");
  std::string missing = dir + "/ttyUSB9";
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {pty, "not a serial port (no modem lines: Inappropriate ioctl for device)"},
      {"/dev/null", "not a serial port (no modem lines: Inappropriate ioctl for device)"},
      {plain, "not a serial port (a plain file, not a character device)"},
      {fifo, "not a serial port (a FIFO, not a character device)"},
      {dir, "not a serial port (a directory, not a character device)"},
      {missing, "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal({"sim", c.name});
    EXPECT_EQ(error, c.name + ": " + c.reason);
    EXPECT_EQ(SerialPortCount(), 0) << "nothing stays open after a refusal";
  }
  close(master);
}

// A /dev/serial/by-id/ name is a link; every message names what it stands
// for, or says that nothing is there.
TEST_F(SerialTest, ADeviceNamedThroughALinkIsNamedWithItsDevice) {
  platform::UseSerialDeviceAccess(nullptr);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string pty = ptsname(master);
  std::string link = dir + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  std::string gone = dir + "/usb-Prolific_2303-if00-port0";
  ASSERT_EQ(symlink(pty.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink("../../ttyUSB7", gone.c_str()), 0);
  struct Case {
    std::string name, message;
  } cases[] = {
      {link, link + " (" + pty + "): not a serial port (no modem lines"},
      {gone, gone + " (a link to ../../ttyUSB7, which is not there: is the adapter plugged in?): cannot open: No "
                    "such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal({c.name});
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  close(master);
  unlink(link.c_str());
  unlink(gone.c_str());
}

TEST_F(SerialTest, LoopBackWiresControlToStatus) {
  Start({"sim:loop"});
  struct Case {
    uint8_t mcr;
    uint8_t msr;
  } cases[] = {
      {0x00, 0x00}, {0x01, 0x20}, {0x02, 0x10}, {0x04, 0x40}, {0x08, 0x80},
      {0x0F, 0xF0}, {0x05, 0x60}, {0x10, 0x00}, {0xF3, 0x30},
  };
  for (const Case& c : cases) {
    SetSerialControlLines(1, c.mcr);
    EXPECT_EQ(SerialStatusLines(1), c.msr) << "MCR 0x" << std::hex << int(c.mcr);
    EXPECT_EQ(SerialControlLines(1), c.mcr);
  }
}

TEST_F(SerialTest, PlainSimulatedPortKeepsItsControlRegisterAndIsIdle) {
  Start({"sim"});
  SetSerialControlLines(1, 0xAB);
  EXPECT_EQ(SerialControlLines(1), 0xAB);
  EXPECT_EQ(SerialStatusLines(1), 0);
}

// Log lines: "<tick> <microseconds> 0xVV".
struct LogLine {
  uint64_t tick;
  int64_t microseconds;
  unsigned value;
};
std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    LogLine l{};
    char hex[8] = {};
    int used = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lu %ld %4s%n", &l.tick, &l.microseconds, hex, &used), 3) << line;
    EXPECT_EQ(used, static_cast<int>(line.size())) << line;
    EXPECT_TRUE(std::string(hex).size() == 4 && hex[0] == '0' && hex[1] == 'x' && std::isxdigit(hex[2]) &&
                std::isxdigit(hex[3]) && !std::islower(hex[2]) && !std::islower(hex[3]))
        << line;
    l.value = static_cast<unsigned>(std::stoul(hex + 2, nullptr, 16));
    lines.push_back(l);
  }
  return lines;
}

TEST_F(SerialTest, LogRecordsEachChangeOfTheControlRegister) {
  std::string log = dir + "/com1.log";
  WriteFile("com1.log", "1 2 0x03\n");  // earlier runs' lines stay: the log is appended to
  Start({"sim:loop,log=" + log});
  int64_t before = platform::MicrosecondsSinceStart();
  SetSerialControlLines(1, 0x01);
  SetSerialControlLines(1, 0x01);  // no change, no line
  RunTicks(3);
  SetSerialControlLines(1, 0x0B);
  EXPECT_EQ(SerialStatusLines(1), 0xB0) << "log and loop-back together";
  RunTicks(2);
  SetSerialControlLines(1, 0x00);
  SetSerialControlLines(1, 0x03);
  platform::DropAllPortLines();  // the drop at the end is logged too
  platform::DropAllPortLines();
  int64_t after = platform::MicrosecondsSinceStart();
  // Read while the port is still open: each line is written at once.
  std::vector<LogLine> lines = ParseLog(ReadFile(log));
  struct Expected {
    uint64_t tick;
    unsigned value;
  } expected[] = {{1, 0x03}, {0, 0x01}, {3, 0x0B}, {5, 0x00}, {5, 0x03}, {5, 0x00}};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].tick, expected[i].tick) << "line " << i;
    EXPECT_EQ(lines[i].value, expected[i].value) << "line " << i;
    if (i == 0) continue;
    EXPECT_GE(lines[i].microseconds, before);
    EXPECT_LE(lines[i].microseconds, after);
    if (i > 1) {
      EXPECT_GE(lines[i].microseconds, lines[i - 1].microseconds);
    }
  }
}

TEST_F(SerialTest, RecordedLineIsFollowedTickByTick) {
  // 10 ms tone, 5 ms silence, 3.5 ms tone, 20 ms silence, 8 ms tone: ticks
  // fall every 3.66 ms.
  std::string path = WriteFile("line.txt", "# a contact\n+10 -5\n+3.5 -20 +8\n");
  sim::Recording recording;
  std::string error;
  ASSERT_TRUE(sim::Recording::ParseFile(path, recording, error)) << error;
  RunTicks(7);  // ticks of an earlier machine do not shift the recording
  Start({"sim", "sim:line=" + path});
  std::string seen, wanted;
  for (uint64_t k = 0; k <= recording.LengthTicks() + 3; k++) {
    if (k > 0) RunTicks(1);
    uint8_t msr = SerialStatusLines(2);
    EXPECT_TRUE(msr == 0 || msr == 0xF0) << "all four lines follow the recording";
    seen += msr ? '+' : '-';
    wanted += recording.ToneAtTick(k) ? '+' : '-';
  }
  EXPECT_EQ(seen, wanted);
  EXPECT_EQ(seen, "+++--+-----++---");
  SetSerialControlLines(2, 0x01);  // without the test option DTR changes nothing
  EXPECT_EQ(SerialStatusLines(2), 0);
}

TEST_F(SerialTest, TestSwitchGivesASteadyToneWhileDtrIsUp) {
  std::string line = WriteFile("line.txt", "+4 -100");
  std::string log = dir + "/x.log";
  Start({"sim:line=" + line + ",test,log=" + log, "sim:test", "sim:demo"});
  struct Case {
    int port;
    uint8_t control;
    int ticks;
    uint8_t status;
  } cases[] = {
      {1, 0x00, 1, 0xF0},  // tick 1 is in the recording's tone
      {1, 0x00, 1, 0x00},  // tick 2 in its silence
      {1, 0x01, 1, 0xF0},  // test switch on
      {1, 0x02, 0, 0x00},  // RTS is not the switch
      {1, 0x00, 0, 0x00},
      {2, 0x00, 0, 0x00},
      {2, 0x03, 0, 0xF0},
      {3, 0x01, 0, 0xF0},  // the demo port has the switch too
  };
  for (const Case& c : cases) {
    SetSerialControlLines(c.port, c.control);
    RunTicks(c.ticks);
    EXPECT_EQ(SerialStatusLines(c.port), c.status) << "COM" << c.port << " MCR 0x" << std::hex << int(c.control);
  }
  EXPECT_EQ(ParseLog(ReadFile(log)).size(), 3u);
  sim::Recording demo = sim::MakeDemoRecording();
  demo.SetLoop(true);
  SetSerialControlLines(3, 0x00);
  EXPECT_EQ(SerialStatusLines(3), demo.ToneAtTick(3) ? 0xF0 : 0x00) << "switch off: the contact again";
}

TEST_F(SerialTest, DemoPortFollowsTheDemoContactOverAndOver) {
  sim::Recording demo = sim::MakeDemoRecording();
  demo.SetLoop(true);
  Start({"sim:demo"});
  uint64_t length = demo.LengthTicks();
  int differences = 0;
  for (uint64_t k = 1; k <= 400; k++) {
    RunTicks(1);
    if (SerialStatusLines(1) != (demo.ToneAtTick(k) ? 0xF0 : 0)) differences++;
  }
  EXPECT_EQ(differences, 0) << "contact of " << length << " ticks";
}

// What a port's status lines will read, told ahead, is what they read:
// for every kind of simulated port and every control value, until the tick
// the forecast says it holds through; a device cannot tell.
TEST_F(SerialTest, StatusForecastIsWhatTheRegisterReads) {
  std::string line = WriteFile("line.txt", "-9 +10 -5 +3.5 -20 +8 -30");
  Start({"sim"});
  RunTicks(7);  // ticks of an earlier machine do not shift the recording
  StopHeadless();
  Start({"sim", "sim:loop", "sim:line=" + line + ",test", "sim:demo"});
  for (int n = 1; n <= 4; n++) {
    for (uint8_t control : std::vector<uint8_t>{0x00, 0x01, 0x02, 0x04, 0x08, 0x0F}) {
      SetSerialControlLines(n, control);
      for (int k = 0; k < 40; k++) {
        SCOPED_TRACE(testing::Message() << "COM" << n << " MCR 0x" << std::hex << int(control) << std::dec
                                        << " tick " << TickNumber());
        uint8_t value = 0;
        uint64_t through = 0;
        ASSERT_TRUE(SerialStatusForecast(n, TickNumber(), value, through));
        EXPECT_EQ(value, SerialStatusLines(n));
        EXPECT_GE(through, TickNumber());
        // Held through that tick (as far as this looks), and changed after it.
        uint64_t ran = 0;
        while (TickNumber() < through && ran < 60) {
          RunTicks(1);
          ran++;
          EXPECT_EQ(SerialStatusLines(n), value);
        }
        if (ran < 60) {
          RunTicks(1);
          EXPECT_NE(SerialStatusLines(n), value);
        }
      }
    }
    SetSerialControlLines(n, 0);
  }
  uint8_t value = 0;
  uint64_t through = 0;
  EXPECT_TRUE(SerialStatusForecast(5, TickNumber(), value, through)) << "a missing port reads 0 for ever";
  EXPECT_EQ(value, 0);
  EXPECT_EQ(through, UINT64_MAX);
  StopHeadless();
  Start({"fake0", "sim:loop,polled"});
  EXPECT_FALSE(SerialStatusForecast(1, TickNumber(), value, through)) << "a device's lines are only read";
  EXPECT_FALSE(SerialStatusForecast(2, TickNumber(), value, through)) << "nor are a polled port's";
  SetSerialControlLines(2, 0x01);
  EXPECT_EQ(SerialStatusLines(2), 0x20) << "though they follow its source";
}

TEST_F(SerialTest, BadSimulatedPortOptionsAreRefused) {
  std::string good = WriteFile("good.txt", "+10 -10\n");
  std::string bad = WriteFile("bad.txt", "+10\n-10 *5\n");
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"sim:bogus", "sim:bogus: unknown option 'bogus' (options: loop, line=FILE, log=FILE, demo, test, polled)"},
      {"sim:loop,", "sim:loop,: empty option"},
      {"sim:", "sim:: empty option"},
      {"sim:line=", "sim:line=: option 'line' needs a file: line=FILE"},
      {"sim:log", "sim:log: option 'log' needs a file: log=FILE"},
      {"sim:loop=1", "sim:loop=1: option 'loop' takes no value"},
      {"sim:test,test", "sim:test,test: option 'test' is given twice"},
      {"sim:polled=yes", "sim:polled=yes: option 'polled' takes no value"},
      {"sim:log=a,log=b", "sim:log=a,log=b: option 'log' is given twice"},
      {"sim:loop,line=" + good, "sim:loop,line=" + good + ": loop, line=FILE and demo each drive the status lines"},
      {"sim:demo,loop", "sim:demo,loop: loop, line=FILE and demo each drive"},
      {"sim:line=" + bad, bad + ":2: '*5' is not a segment"},
      {"sim:log=" + dir + "/no/such/dir.log",
       "sim:log=" + dir + "/no/such/dir.log: cannot open the log " + dir + "/no/such/dir.log: No such file or directory"},
      {"sim:log=" + dir, "sim:log=" + dir + ": cannot open the log " + dir + ": it is a directory, not a plain file"},
      {"sim:line=" + dir + "/none.txt", dir + "/none.txt: cannot be read: No such file or directory"},
      {"sim:te\x1B[2Jst", "sim:te\\x1B[2Jst: unknown option 'te\\x1B[2Jst'"},
  };
  // A log named before the refused port is not made, and one that stood
  // there already stays as it was.
  std::string made = dir + "/made.log", kept = WriteFile("kept.log", "1 2 0x01\n");
  for (const Case& c : cases) {
    std::string error = Refusal({"sim:loop,log=" + made, "sim:log=" + kept, c.name});
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << " gave: " << error;
    EXPECT_EQ(SerialPortCount(), 0);
    EXPECT_NE(access(made.c_str(), F_OK), 0) << c.name << ": " << made << " was made";
    EXPECT_EQ(ReadFile(kept), "1 2 0x01\n") << c.name;
  }
  EXPECT_EQ(Refusal({"sim:line=" + good + ",log=" + dir + "/ok.log", "sim:loop,log=" + dir + "/ok2.log"}), "");
  EXPECT_EQ(SerialPortCount(), 2);
  EXPECT_EQ(Refusal({"sim", "sim", "sim", "sim", "sim"}).find("at most four"), 0u);
}

// The recordings are put in place by the layer that reads them; where
// nothing has, a port that plays one is refused by name and the others
// open as before.
TEST_F(SerialTest, PortsThatPlayRecordingsNeedTheRecordingsInPlace) {
  std::string good = WriteFile("good.txt", "+10 -10\n");
  platform::UseRecordedLines(nullptr);
  for (const std::string& name : {"sim:line=" + good, std::string("sim:demo"), "sim:test,line=" + good})
    EXPECT_EQ(Refusal({"sim", name}), name + ": recordings are not available here");
  EXPECT_EQ(Refusal({"sim:loop", "sim:test", "sim:log=" + dir + "/a.log"}), "");
  UseRecordingsForSimulatedPorts();
  EXPECT_EQ(Refusal({"sim:line=" + good, "sim:demo"}), "");
}

}  // namespace

namespace {

// Runs body with dir as the current directory.
void InDirectory(const std::string& dir, const std::function<void()>& body) {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace

// A device typed without /dev/ that is not here but is in /dev is named
// with the path meant; any other name keeps the reason it has.
TEST_F(SerialTest, ADeviceNamedWithoutItsDirectoryGetsAHint) {
  platform::UseSerialDeviceAccess(nullptr);
  WriteFile("zero", "a plain file that stands here\n");
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"null", "null: no such file; did you mean /dev/null?"},
      {"zero", "zero: not a serial port (a plain file, not a character device)"},
      {"sub/null", "sub/null: cannot open: No such file or directory"},
      {"tonekey-no-such-tty", "tonekey-no-such-tty: cannot open: No such file or directory"},
      {"nu\x1Bll", "nu\\x1Bll: cannot open: No such file or directory"},
  };
  InDirectory(dir, [&] {
    for (const Case& c : cases) EXPECT_EQ(Refusal({"sim", c.name}), c.error) << c.name;
  });
}

// Each port keeps the name it was given; a device named through a link
// keeps the device the link stood for at the start.
TEST_F(SerialTest, PortsKeepTheirNamesAndWhatTheirLinksStandFor) {
  WriteFile("ttyUSB5", "");
  ASSERT_EQ(symlink("ttyUSB5", (dir + "/fake1").c_str()), 0);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath((dir + "/ttyUSB5").c_str(), resolved), nullptr);
  InDirectory(dir, [&] { Start({"sim:loop", "fake1", "fake2"}); });
  struct Case {
    int n;
    std::string name, target;
  } cases[] = {{0, "", ""}, {1, "sim:loop", ""}, {2, "fake1", resolved}, {3, "fake2", ""}, {4, "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(SerialPortName(c.n), c.name) << "COM" << c.n;
    EXPECT_EQ(SerialPortTarget(c.n), c.target) << "COM" << c.n;
  }
}
