// The station's command-line options: values, their limits and bad
// combinations, and what stays for the platform.
#include "station/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/start_values.h"
#include "core/station_state.h"
#include "logbook/rig.h"
#include "logbook/transcript.h"

namespace {

struct Parsed {
  bool ok;
  StationOptions options;
  std::string error;
  std::vector<std::string> rest;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tonekey");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  Parsed p;
  p.ok = ParseStationOptions(argc, argv.data(), p.options, p.error);
  for (int i = 1; i < argc; i++) p.rest.push_back(argv[i]);
  return p;
}

TEST(StationOptions, GoodValues) {
  Parsed p = Parse({"--cwdaemon", "sim", "--ptt", "rts,lead=0,tail=2000", "--max-key-down", "1.5", "sim:loop"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.options.cwdaemon);
  EXPECT_EQ(p.options.cwdaemonPort, 6789);
  EXPECT_EQ(p.options.cwdaemonBind, "127.0.0.1");
  EXPECT_TRUE(p.options.pttRts);
  EXPECT_EQ(p.options.pttLeadMilliseconds, 0);
  EXPECT_EQ(p.options.pttTailMilliseconds, 2000);
  EXPECT_DOUBLE_EQ(p.options.maxKeyDownSeconds, 1.5);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"sim", "sim:loop"}));

  p = Parse({"--cwdaemon=7000", "--cwdaemon-bind=::1", "--key=rts", "--ptt=none"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.cwdaemonPort, 7000);
  EXPECT_EQ(p.options.cwdaemonBind, "::1");
  EXPECT_TRUE(p.options.keyRts);
  EXPECT_FALSE(p.options.pttRts);

  p = Parse({"--ptt", "rts"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.pttLeadMilliseconds, 30);
  EXPECT_EQ(p.options.pttTailMilliseconds, 100);
  // Options the station does not know stay for the platform to refuse.
  p = Parse({"--demo", "--bogus"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--demo", "--bogus"}));
}

TEST(StationOptions, BadValuesAndCombinations) {
  const std::vector<std::vector<std::string>> bad = {
      {"--cwdaemon=0"},
      {"--cwdaemon=65536"},
      {"--cwdaemon=12ab"},
      {"--cwdaemon-bind", "127.0.0.1"},  // without --cwdaemon
      {"--cwdaemon", "--cwdaemon-bind"},
      {"--ptt", "dtr"},
      {"--ptt", "rts,lead=501"},
      {"--ptt", "rts,tail=2001"},
      {"--ptt", "rts,lead=-1"},
      {"--ptt", "rts,lead="},
      {"--ptt", "rts,speed=3"},
      {"--ptt"},
      {"--key", "cts"},
      {"--key", "rts", "--ptt", "rts"},
      {"--max-key-down", "0.4"},
      {"--max-key-down", "61"},
      {"--max-key-down", "3s"},
      {"--max-key-down", ""},
  };
  for (const std::vector<std::string>& args : bad) {
    Parsed p = Parse(args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_FALSE(p.ok) << joined;
    EXPECT_FALSE(p.error.empty()) << joined;
  }
}

TEST(StationOptions, TheOperatorsOwnStation) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when taken
    const char *call = "-", *name = "-", *grid = "-", *power = "-";  // "-": not given
    int wpm = 0;                                                     // 0: not given
  } cases[] = {
      {{"--call", "qx2abc", "--name", "Joe", "sim"}, "", "QX2ABC", "Joe", "-", "-", 0},
      {{"--call=VP2E/QX9ZZ", "--grid=jo62QM", "--power=100", "--wpm=20"}, "", "VP2E/QX9ZZ", "-", "JO62qm", "100", 20},
      {{"--name", "Jean Luc", "--wpm", "60"}, "", "-", "Jean Luc", "-", "-", 60},
      {{"--name="}, "", "-", "", "-", "-", 0},  // empty: clears the file's
      {{"--call", "QX"}, "--call: 'QX' is not a call sign (3 to 12 letters, digits and /, with a letter and a digit)"},
      {{"--grid=JO6"}, "--grid: 'JO6' is not a Maidenhead locator (AA00, AA00aa or AA00aa00, as JO62 or JO62qm)"},
      {{"--power", "-1"}, "--power: '-1' is not a power in watts (a number above 0, as 100 or 0.5)"},
      {{"--wpm", "3"}, "--wpm: '3' is not a speed from 4 to 60 WPM"},
      {{"--wpm=61"}, "--wpm: '61' is not a speed from 4 to 60 WPM"},
      {{"--name", "J\xC3\xB6rg"},
       "--name: 'J\xC3\xB6rg' has a letter outside ASCII: write it in ASCII letters (as Joerg for J\xC3\xB6rg)"},
      {{"--call"}, "--call needs a value"},
      {{"--call", "QX9ZZ", "--call=QX2ABC"}, "--call is given twice"},
      {{"--wpm=20", "--wpm", "20"}, "--wpm is given twice"},
  };
  auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.ok, *c.error == 0) << c.args[0];
    EXPECT_EQ(p.error, c.error);
    if (!p.ok) continue;
    EXPECT_EQ(shown(p.options.settings.call), c.call) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.name), c.name) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.grid), c.grid) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.power), c.power) << c.args[0];
    EXPECT_EQ(p.options.settings.wpm.value_or(0), c.wpm) << c.args[0];
  }
  // The devices stay for the platform.
  EXPECT_EQ(Parse({"--call", "QX2ABC", "sim", "--wpm", "20", "sim:loop"}).rest,
            (std::vector<std::string>{"sim", "sim:loop"}));
}

TEST(StationOptions, AppliedAsTicks) {
  ClearStationState();
  SetStartValues();
  EXPECT_EQ(station.keyLineBits, 1);
  EXPECT_FALSE(station.pttOnRts);
  EXPECT_EQ(station.maxKeyDownTicks, 820);
  StationOptions options;
  options.pttRts = true;
  options.pttLeadMilliseconds = 500;
  options.pttTailMilliseconds = 0;
  options.maxKeyDownSeconds = 0.5;
  ApplyKeyingOptions(options);
  EXPECT_TRUE(station.pttOnRts);
  EXPECT_EQ(station.pttLeadTicks, 137);  // 500 ms are 136.6 ticks
  EXPECT_EQ(station.pttTailTicks, 0);
  EXPECT_EQ(station.maxKeyDownTicks, 137);
  options = StationOptions{};
  options.keyRts = true;
  ApplyKeyingOptions(options);
  EXPECT_EQ(station.keyLineBits, 2);
  EXPECT_FALSE(station.pttOnRts);
}

TEST(StationOptions, TranscriptAndRigctld) {
  struct Case {
    std::vector<std::string> args;
    const char *transcript, *rigctld, *error;  // error: "" when taken
    std::vector<std::string> rest;
  } cases[] = {
      {{"sim", "--transcript", "t.txt", "sim:loop"}, "t.txt", "", "", {"sim", "sim:loop"}},
      {{"--rigctld=localhost:4532", "--demo", "--transcript=x"}, "x", "localhost:4532", "", {"--demo"}},
      {{"--transcript"}, "", "", "--transcript needs a FILE: --transcript FILE", {}},
      {{"--rigctld="}, "", "", "--rigctld needs a HOST:PORT: --rigctld HOST:PORT", {}},
      {{"--transcript", "a", "--transcript", "b"}, "", "", "--transcript is given twice", {}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.ok, *c.error == 0) << c.args[0];
    EXPECT_EQ(p.error, c.error);
    if (!p.ok) continue;
    EXPECT_EQ(p.rest, c.rest);
    EXPECT_EQ(p.options.transcript, c.transcript);
    EXPECT_EQ(p.options.rigctld, c.rigctld);
  }
}

TEST(StationOptions, TranscriptAndRigctldThatCannotBeUsedAreRefusedBeforeTheStart) {
  auto check = [](const char* transcript, const char* rigctld, std::string& error) {
    StationOptions options;
    options.transcript = transcript;
    options.rigctld = rigctld;
    return CheckLogbookOptions(options, error);
  };
  std::string error;
  EXPECT_FALSE(check("", "localhost", error));
  EXPECT_EQ(error.rfind("--rigctld: 'localhost' is not HOST:PORT", 0), 0u) << error;
  EXPECT_FALSE(RigctldInUse());
  EXPECT_FALSE(check("/", "", error));
  EXPECT_EQ(error, "--transcript: /: it is a directory, not a plain file");
  EXPECT_FALSE(check("/nonexistent/qso.txt", "", error));
  EXPECT_EQ(error, "--transcript: /nonexistent/qso.txt: cannot be made: No such file or directory");
  // A transcript that can be made is not made yet: a start that fails
  // after this leaves nothing behind.
  char pattern[] = "/tmp/tonekey-options-XXXXXX";
  std::string directory = mkdtemp(pattern);
  std::string path = directory + "/qso.txt";
  EXPECT_TRUE(check(path.c_str(), "", error)) << error;
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(TranscriptOpen());
  rmdir(directory.c_str());
  ASSERT_TRUE(check("", "127.0.0.1:4532", error)) << error;
  EXPECT_TRUE(RigctldInUse());
  UseRigctld(NetworkAddress{});
}

}  // namespace
