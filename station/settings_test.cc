// The operator's station and start speed from the settings file and the
// command line: which wins, the speed keyed from the start, and the speed
// written back at exit and found again at the next start.
#include "station/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/operator_station.h"
#include "platform/platform.h"
#include "tests/keyline_trace.h"
#include "transmitter/keyer.h"

namespace {

// Runs the settings code against real files in a fresh temporary directory for each test, with
// simulated ports in place of hardware. A case places its files, then goes through Load,
// StartStation, keying or speed steps, and SaveTransmitSpeed, in that order, because the start
// applies what was loaded and the save works on the speed then in force. Results are read from the
// global station and operatorStation, from the rewritten files, and from the key log that the
// simulated port leaves. As those globals outlive a test, TearDown puts back the defaults.
class StationSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tonekey-station-settings-XXXXXX";
    directory_ = mkdtemp(pattern);
    here_ = directory_ + "/tonekey.conf";
    config_ = directory_ + "/config/tonekey/tonekey.conf";
    log_ = directory_ + "/tx.log";
  }
  void TearDown() override {
    StopTransmit();
    StopHeadless();
    // Nothing given stays for the tests after these.
    std::string error;
    LoadStationSettings(StationOptions{}, {}, error);
    operatorStation = OperatorStation{};
    ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0);
  }
  static void Write(const std::string& path, const std::string& text) {
    // A failed ASSERT leaves only this helper, and the calling test runs on. The unnamed stream
    // below closes at the end of its statement, so the text is on disk before anything reads it.
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    std::ofstream(path, std::ios::binary) << text;
  }
  // The settings file beside the station and the one in the configuration
  // directory, as given (nullptr: none).
  void Place(const char* here, const char* config) {
    // Both files go first, so nothing from the case before can be found. Removing a file that
    // isn't there merely fails, and the result is ignored.
    std::remove(here_.c_str());
    std::remove(config_.c_str());
    if (here) Write(here_, here);
    if (config) Write(config_, config);
  }
  // A missing file reads as an empty string, so callers need Exists to tell the two apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  // The command line's values, as the options give them.
  static StationOptions Options(std::vector<std::string> args) {
    args.insert(args.begin(), "tonekey");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    StationOptions options;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return options.
    EXPECT_TRUE(ParseStationOptions(argc, argv.data(), options, error)) << error;
    return options;
  }
  bool Load(const std::vector<std::string>& args, std::string& error) {
    // The order of the two places matters: the first file that exists is used and the second is
    // then not looked at.
    return LoadStationSettings(Options(args), {here_, config_}, error);
  }
  // A start as the station makes it: start values, then the start speed.
  void StartStation() {
    // With the old log gone, whatever MarksKeyed reads can only come from this start.
    std::remove(log_.c_str());
    StartTransmitterStation({"sim", "sim:log=" + log_, "sim"});
    station.operatingMode = ModeTransmit;
    ApplyStartWordsPerMinute();
  }
  // The key-down runs, in ticks, of text keyed into the sim:log.
  std::vector<long> MarksKeyed(const char* text) {
    station.txQueue.Assign(text);
    // The limit, about 366 s of ticks, ends the loop if the queue doesn't drain. An empty queue
    // doesn't mean the key is up, so 200 more ticks follow; that outlasts a dash at 12 WPM, about
    // 82 ticks.
    for (int t = 0; t < 100000 && !station.txQueue.Empty(); t++) RunTicks(1);
    RunTicks(200);
    std::vector<long> marks;
    std::ifstream in(log_);
    long tick = 0, micros = 0, down = -1;
    std::string value;
    // Each log line holds a tick, microseconds and a hexadecimal value whose lowest bit is the
    // key. down is the tick where the current run began, or -1 while the key is up: down at tick
    // 100 and up at 114 gives 14. A run still open at the end of the log is dropped.
    while (in >> tick >> micros >> value) {
      bool keyed = std::stoi(value, nullptr, 16) & 1;
      if (keyed && down < 0) down = tick;
      if (!keyed && down >= 0) marks.push_back(tick - down), down = -1;
    }
    return marks;
  }
  std::string directory_, here_, config_, log_;
};

// An empty or relative XDG_CONFIG_HOME counts as unset, a trailing slash isn't doubled, and with
// neither variable only the current directory is left.
TEST_F(StationSettingsTest, WhereTheFileIsLookedFor) {
  struct Case {
    const char *xdg, *home;  // nullptr: unset
    std::vector<std::string> places;
  } cases[] = {
      {"/srv/cfg", "/home/sam", {"tonekey.conf", "/srv/cfg/tonekey/tonekey.conf"}},
      {"/srv/cfg/", "/home/sam", {"tonekey.conf", "/srv/cfg/tonekey/tonekey.conf"}},
      {nullptr, "/home/sam", {"tonekey.conf", "/home/sam/.config/tonekey/tonekey.conf"}},
      {"", "/home/sam", {"tonekey.conf", "/home/sam/.config/tonekey/tonekey.conf"}},
      {"relative/cfg", "/home/sam", {"tonekey.conf", "/home/sam/.config/tonekey/tonekey.conf"}},  // not absolute: ignored
      {nullptr, nullptr, {"tonekey.conf"}},
  };
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the two pointers serve only to tell unset from empty when the environment is
  // restored.
  std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  for (const Case& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(SettingsFilePlaces(), c.places) << (c.xdg ? c.xdg : "(unset)");
  }
  xdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

TEST_F(StationSettingsTest, TheCommandLineWinsKeyByKeyAndTheFirstFileWhole) {
  struct Case {
    const char* what;
    const char *here, *config;  // nullptr: no such file
    std::vector<std::string> args;
    // Empty braces expect a default OperatorStation, while a row with a call spells out blanks:
    // with "call = QX9ZZ" in the first file the name is blank, not Joe from the second.
    OperatorStation expected;
    const char* file;  // the file read, or where a new one goes
  } cases[] = {
      {"nothing given", nullptr, nullptr, {}, {}, "config"},
      {"the configuration directory's file", nullptr, "call = QX2ABC\nname = Joe\ngrid = JO62\npower = 5\n", {},
       {"QX2ABC", "Joe", "JO62", "5"}, "config"},
      {"the current directory's file over it, whole", "call = QX9ZZ\n", "call = QX2ABC\nname = Joe\n", {},
       {"QX9ZZ", "", "", ""}, "here"},
      {"the command line over the file, key by key", "call = QX9ZZ\nname = Sam\npower = 100\n", nullptr,
       {"--call", "QX2ABC", "--grid", "JO62qm"}, {"QX2ABC", "Sam", "JO62qm", "100"}, "here"},
      {"an empty option clears the file's value", "call = QX9ZZ\nname = Sam\n", nullptr, {"--name="},
       {"QX9ZZ", "", "", ""}, "here"},
  };
  for (const Case& c : cases) {
    Place(c.here, c.config);
    std::string error;
    ASSERT_TRUE(Load(c.args, error)) << c.what << ": " << error;
    EXPECT_EQ(operatorStation.call, c.expected.call) << c.what;
    EXPECT_EQ(operatorStation.name, c.expected.name) << c.what;
    EXPECT_EQ(operatorStation.grid, c.expected.grid) << c.what;
    EXPECT_EQ(operatorStation.power, c.expected.power) << c.what;
    EXPECT_EQ(LoadedSettingsFile().path, std::string(c.file) == "here" ? here_ : config_) << c.what;
  }
  // A bad file stops the start even when the command line gives the key.
  Write(here_, "call = Q\n");
  std::string error;
  EXPECT_FALSE(Load({"--call", "QX2ABC"}, error));
  EXPECT_EQ(error, here_ + ":1: call: 'Q' is not a call sign (3 to 12 letters, digits and /, with a letter and a digit)");
}

// 1000.0 comes first so that the whole expression is computed in floating point. The start
// timing's dot of 14 ticks is thus about 51 ms.
constexpr double TickMilliseconds = 1000.0 * TimerDivisor / TimerClock;  // 3.66 ms

TEST_F(StationSettingsTest, TheStartSpeedIsKeyedFromTheStart) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: none
    std::vector<std::string> args;
    // A dot lasts 1200 / WPM milliseconds: 60 at 20 WPM, 40 at 30, 100 at 12.
    double dotMilliseconds;  // 0: the station's own start timing
  } cases[] = {
      {"no wpm anywhere", nullptr, {}, 0},
      {"no wpm in the file", "call = QX9ZZ\n", {}, 0},
      {"--wpm 20", nullptr, {"--wpm", "20"}, 60},
      {"wpm = 20 in the file", "wpm = 20\n", {}, 60},
      {"--wpm over the file's", "wpm = 12\n", {"--wpm=30"}, 40},
      {"the slowest", nullptr, {"--wpm", "12"}, 100},
  };
  for (const Case& c : cases) {
    std::remove(here_.c_str());
    if (c.file) Write(here_, c.file);
    std::string error;
    ASSERT_TRUE(Load(c.args, error)) << error;
    StartStation();
    // E is one dot and T one dash, so marks[0] is the dot and marks[1] the dash. The size check
    // guards the indexing that follows.
    std::vector<long> marks = MarksKeyed("ET");
    ASSERT_EQ(marks.size(), 2u) << c.what;
    if (c.dotMilliseconds == 0) {
      EXPECT_TRUE(StartSpeedInForce()) << c.what;
      EXPECT_EQ(marks[0], 14) << c.what;
      EXPECT_EQ(marks[1], 42) << c.what;
      continue;
    }
    double dot = static_cast<double>(marks[0]) * TickMilliseconds;
    // A dot is a whole number of ticks, so it can miss the exact length by part of one: 60 ms is
    // 16.4 ticks, and both 16 (58.6 ms) and 17 (62.2 ms) pass.
    EXPECT_NEAR(dot, c.dotMilliseconds, TickMilliseconds) << c.what << ": a dot of " << marks[0] << " ticks";
    EXPECT_NEAR(static_cast<double>(marks[1]) / static_cast<double>(marks[0]), 3.0, 0.1) << c.what;
    // Turns the dot length back into WPM, 1200 / 40 = 30, to check the speed setting as well as
    // the keyed lengths.
    EXPECT_EQ(station.txSpeed, SpeedForWordsPerMinute(static_cast<int>(std::lround(1200 / c.dotMilliseconds))))
        << c.what;
  }
}

// Where a new file is expected in the configuration directory, no earlier case has placed one
// there, so the save must create the directories too.
TEST_F(StationSettingsTest, TheSpeedInForceIsWrittenBackAtExit) {
  struct Case {
    const char* what;
    const char *here, *config;      // the files at start; nullptr: none
    std::vector<std::string> args;  // the command line
    int arrows;                     // speed steps up (down when negative) during the run
    const char *hereAfter, *configAfter;  // nullptr: no such file
  } cases[] = {
      {"the start speed, nothing saved: nothing written", nullptr, nullptr, {}, 0, nullptr, nullptr},
      {"the start speed and a file without wpm: left alone", "# mine\ncall = QX9ZZ\n", nullptr, {}, 0,
       "# mine\ncall = QX9ZZ\n", nullptr},
      {"changed: a new file in the configuration directory", nullptr, nullptr, {}, 1, nullptr,
       "# tonekey station settings: call, name, grid, power, wpm (see tonekey(1))\nwpm = 25\n"},
      {"changed: into the file read, every other line kept", "# mine\ncall = QX9ZZ\n\nname = Sam\n",
       "wpm = 9\n", {}, 1, "# mine\ncall = QX9ZZ\n\nname = Sam\nwpm = 25\n", "wpm = 9\n"},
      {"the file's speed unchanged: not rewritten", nullptr, "# x\nwpm  =  22\n", {}, 0, nullptr,
       "# x\nwpm  =  22\n"},
      {"--wpm over the file's: the speed used is kept", "wpm = 22\n", nullptr, {"--wpm", "30"}, 0, "wpm = 30\n",
       nullptr},
      {"back down to the file's speed: not rewritten", "wpm = 30\n", nullptr, {}, 0, "wpm = 30\n", nullptr},
      {"the highest speed is kept as 60", "wpm = 58\n", nullptr, {}, 100, "wpm = 60\n", nullptr},
      {"the file's speed keys at its nearest: not rewritten", "wpm = 4\n", nullptr, {}, 0, "wpm = 4\n", nullptr},
      {"nor at the top", "wpm = 60\n", nullptr, {}, 0, "wpm = 60\n", nullptr},
  };
  for (const Case& c : cases) {
    Place(c.here, c.config);
    std::string error;
    ASSERT_TRUE(Load(c.args, error)) << error;
    StartStation();
    // 72 steps the speed up and 80 steps it down. A hundred presses go past the top, which shows
    // that the speed stops there.
    for (int i = 0; i < std::abs(c.arrows); i++) ChangeTxSpeed(c.arrows > 0 ? 72 : 80);
    // The file is left alone when its value already keys at the speed in force. So "wpm = 60"
    // stays although it keys at 58, and its spacing and comments survive.
    ASSERT_TRUE(SaveTransmitSpeed(error)) << c.what << ": " << error;
    EXPECT_EQ(Exists(here_), c.hereAfter != nullptr) << c.what;
    EXPECT_EQ(Exists(config_), c.configAfter != nullptr) << c.what;
    // An absent file gives "" on both sides here; its absence is what the Exists checks above
    // establish.
    EXPECT_EQ(c.hereAfter ? Read(here_) : "", c.hereAfter ? c.hereAfter : "") << c.what;
    EXPECT_EQ(c.configAfter ? Read(config_) : "", c.configAfter ? c.configAfter : "") << c.what;
  }
}

// Whatever speed the station ends at, the next start keys at the same
// speed in WPM, and saving it again changes nothing.
TEST_F(StationSettingsTest, TheNextStartHasTheSameSpeed) {
  // Steps of 2 from 20 cover the speeds 20, 22 and so on to 140. Each round begins with a file
  // without wpm, so the speed saved in the round before isn't loaded.
  for (int steps = 0; steps <= 60; steps++) {
    std::remove(here_.c_str());
    Write(here_, "call = QX9ZZ\n");
    std::string error;
    ASSERT_TRUE(Load({}, error)) << error;
    StartStation();
    station.txSpeed = 20;
    for (int i = 0; i < steps; i++) ChangeTxSpeed(72);
    // txSpeed was only assigned above, so with no steps up nothing has gone through ChangeTxSpeed
    // yet. A press down does that, and the speed still counts as 20.
    if (steps == 0) ChangeTxSpeed(80);
    int wpm = TransmitWordsPerMinute();
    // Kept in a local because the second StartStation sets station.txSpeed anew.
    int16_t speed = station.txSpeed;
    ASSERT_TRUE(SaveTransmitSpeed(error)) << error;
    std::string saved = Read(here_);
    ASSERT_TRUE(Load({}, error)) << error;
    StartStation();
    // Above 60 WPM (speeds 134 to 140, 62.5 WPM) the speed is kept as 60,
    // which keys at 58.
    EXPECT_EQ(TransmitWordsPerMinute(), speed <= 132 ? wpm : 58)
        << "speed " << 20 + 2 * steps;
    // Saving again without a change must leave the file as it is. If the 60 that keys at 58 were
    // rewritten as 58, the stored speed would drift from one start to the next.
    ASSERT_TRUE(SaveTransmitSpeed(error)) << error;
    EXPECT_EQ(Read(here_), saved) << "speed " << 20 + 2 * steps;
  }
}

TEST_F(StationSettingsTest, AFailedWriteIsTold) {
  // A plain file named config makes every path below it unreachable. Load must still succeed,
  // taking this as no settings file, and only the save may fail.
  Write(directory_ + "/config", "a plain file where the directory goes");
  std::string error;
  ASSERT_TRUE(Load({"--wpm", "25"}, error)) << error;
  StartStation();
  EXPECT_FALSE(SaveTransmitSpeed(error));
  // The message names the settings file that couldn't be written, not the plain file in its way,
  // followed by the system's text for the error.
  EXPECT_EQ(error, config_ + ": Not a directory");
}

}  // namespace
