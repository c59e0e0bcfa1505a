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

// Feeds made-up argument lists to the option parser and compares the values, the error text and
// the arguments left over. Parse builds an argv from strings and returns a Parsed, which the table
// tests check row by row. The port test hands a parsed result on to ChooseStartPorts with a device
// list. The keying test applies options to the global station record, which it clears first. The
// rigctld tests call CheckLogbookOptions, which puts an accepted address into use for the whole
// process, so they overwrite it with an empty one afterwards.
struct Parsed {
  bool ok;
  StationOptions options;
  std::string error;
  std::vector<std::string> rest;
};

// args is taken by value because the parser gets writable char pointers. It owns the characters
// argv points to, so whatever is kept has to be copied into the result before returning. "tonekey"
// fills the program's place at argv[0].
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tonekey");
  std::vector<char*> argv;
  // The pointers are taken only after the insert: inserting moves the strings, and a pointer taken
  // earlier could dangle.
  for (std::string& a : args) argv.push_back(a.data());
  // argv ends in a null pointer as main's does; argc is counted from args and leaves it out.
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  Parsed p;
  p.ok = ParseStationOptions(argc, argv.data(), p.options, p.error);
  // ParseStationOptions takes argc by reference and shrinks it, so this loop sees just what the
  // parser left, from index 1 past the program name.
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
  // "sim" follows --cwdaemon but is no number, so it is not eaten as the port: it stays a device
  // and the port stays 6789. What is left keeps its order.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"sim", "sim:loop"}));

  // The same options with "=". The colons in ::1 belong to the address. Keying on RTS goes
  // together with --ptt=none, while --ptt rts beside it is refused, as both would want the same
  // line.
  p = Parse({"--cwdaemon=7000", "--cwdaemon-bind=::1", "--key=rts", "--ptt=none"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.cwdaemonPort, 7000);
  EXPECT_EQ(p.options.cwdaemonBind, "::1");
  EXPECT_TRUE(p.options.keyRts);
  EXPECT_FALSE(p.options.pttRts);

  p = Parse({"--ptt", "rts"});
  ASSERT_TRUE(p.ok);
  // "rts" without lead= or tail= leaves the defaults from StationOptions.
  EXPECT_EQ(p.options.pttLeadMilliseconds, 30);
  EXPECT_EQ(p.options.pttTailMilliseconds, 100);
  // Options the station does not know stay for the platform to refuse.
  p = Parse({"--demo", "--bogus"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--demo", "--bogus"}));
}

// Each row is a whole argument list that has to fail with some reason; the wording is not
// compared. Several sit just past a limit: tail=2001 fails where GoodValues takes 2000, and port
// 65536 is one above the highest.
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
    // EXPECT lets the loop run on after a failure, so the joined arguments tell which row failed.
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_FALSE(p.ok) << joined;
    EXPECT_FALSE(p.error.empty()) << joined;
  }
}

TEST(StationOptions, TheOperatorsOwnStation) {
  // Rows that expect an error leave out the later fields; the defaults fill them and are not
  // compared. In the good rows a call sign comes out in capitals (qx2abc as QX2ABC), a locator
  // with capitals first and small letters after (jo62QM as JO62qm), and a name as typed.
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
  // Keeps "not given" apart from "given empty": an unset optional shows as "-", while --name=
  // shows as "". Using value_or("") here would hide that difference.
  auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.ok, *c.error == 0) << c.args[0];
    // Compared for good rows too, so a successful parse has to leave error empty.
    EXPECT_EQ(p.error, c.error);
    if (!p.ok) continue;
    EXPECT_EQ(shown(p.options.settings.call), c.call) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.name), c.name) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.grid), c.grid) << c.args[0];
    EXPECT_EQ(shown(p.options.settings.power), c.power) << c.args[0];
    // 0 can stand for "not given" because the speeds taken run from 4 to 60.
    EXPECT_EQ(p.options.settings.wpm.value_or(0), c.wpm) << c.args[0];
  }
  // The devices stay for the platform.
  EXPECT_EQ(Parse({"--call", "QX2ABC", "sim", "--wpm", "20", "sim:loop"}).rest,
            (std::vector<std::string>{"sim", "sim:loop"}));
}

// The record is cleared and given its start values before the options go in, the order
// ApplyKeyingOptions relies on. The first checks pin the values that hold with no option applied.
TEST(StationOptions, AppliedAsTicks) {
  ClearStationState();
  SetStartValues();
  EXPECT_EQ(station.keyLineBits, 1);
  EXPECT_FALSE(station.pttOnRts);
  // 820 ticks agree with the default limit of 3 s: 500 ms are 136.6 ticks, so 3 s are about six
  // times that.
  EXPECT_EQ(station.maxKeyDownTicks, 820);
  StationOptions options;
  options.pttRts = true;
  options.pttLeadMilliseconds = 500;
  options.pttTailMilliseconds = 0;
  // This limit is in seconds while lead and tail are in milliseconds. 0.5 s and 500 ms are the
  // same time, so both have to come out as 137 ticks.
  options.maxKeyDownSeconds = 0.5;
  ApplyKeyingOptions(options);
  EXPECT_TRUE(station.pttOnRts);
  EXPECT_EQ(station.pttLeadTicks, 137);  // 500 ms are 136.6 ticks
  // Zero stays zero and is not raised to one tick.
  EXPECT_EQ(station.pttTailTicks, 0);
  EXPECT_EQ(station.maxKeyDownTicks, 137);
  // Default options go over a record that still has PTT on RTS. The check below holds only if
  // ApplyKeyingOptions also writes false, not just sets the flag when PTT is asked for.
  options = StationOptions{};
  options.keyRts = true;
  ApplyKeyingOptions(options);
  EXPECT_EQ(station.keyLineBits, 2);
  EXPECT_FALSE(station.pttOnRts);
}

// The parser keeps a rigctld address as typed: "localhost" gets no port here. For refused rows
// only the error is compared, so their other fields are mere fillers.
TEST(StationOptions, TranscriptAndRigctld) {
  struct Case {
    std::vector<std::string> args;
    const char *transcript, *rigctld, *error;  // error: "" when taken
    std::vector<std::string> rest;
  } cases[] = {
      {{"sim", "--transcript", "t.txt", "sim:loop"}, "t.txt", "", "", {"sim", "sim:loop"}},
      {{"--rigctld=localhost:4532", "--demo", "--transcript=x"}, "x", "localhost:4532", "", {"--demo"}},
      {{"--transcript"}, "", "", "--transcript needs a FILE: --transcript FILE", {}},
      {{"--rigctld="}, "", "", "--rigctld needs a HOST[:PORT]: --rigctld HOST[:PORT]", {}},
      {{"--rigctld", "localhost", "sim"}, "", "localhost", "", {"sim"}},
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
  // An empty string means the option is not given, so each call tests one of the two alone.
  auto check = [](const char* transcript, const char* rigctld, std::string& error) {
    StationOptions options;
    options.transcript = transcript;
    options.rigctld = rigctld;
    return CheckLogbookOptions(options, error);
  };
  std::string error;
  EXPECT_FALSE(check("", "localhost:", error));
  // rfind with position 0 matches only at the start, so this tests the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(error.rfind("--rigctld: 'localhost:' is not HOST:PORT", 0), 0u) << error;
  EXPECT_FALSE(check("", "::1", error));  // an IPv6 address takes its brackets
  EXPECT_EQ(error.rfind("--rigctld: '::1' is not HOST:PORT", 0), 0u) << error;
  // The two refused addresses must not have been put into use.
  EXPECT_FALSE(RigctldInUse());
  EXPECT_FALSE(check("/", "", error));
  EXPECT_EQ(error, "--transcript: /: it is a directory, not a plain file");
  EXPECT_FALSE(check("/nonexistent/qso.txt", "", error));
  EXPECT_EQ(error, "--transcript: /nonexistent/qso.txt: cannot be made: No such file or directory");
  // A transcript that can be made is not made yet: a start that fails
  // after this leaves nothing behind.
  char pattern[] = "/tmp/tonekey-options-XXXXXX";
  // mkdtemp writes the final name into pattern, which is why that is an array and not a literal.
  // The directory is new, so qso.txt cannot be there yet.
  std::string directory = mkdtemp(pattern);
  std::string path = directory + "/qso.txt";
  EXPECT_TRUE(check(path.c_str(), "", error)) << error;
  // Nonzero from access means the file does not exist, so the check made nothing.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(TranscriptOpen());
  // rmdir removes only an empty directory, which this one is as long as the check made no file.
  rmdir(directory.c_str());
  ASSERT_TRUE(check("", "127.0.0.1:4532", error)) << error;
  EXPECT_TRUE(RigctldInUse());
  // The address outlives the test; left in place, it could satisfy or upset a later RigctldInUse
  // check.
  UseRigctld(NetworkAddress{});
}

// A host alone means rigctld's own port, 4532; a name is looked up as an
// address is.
TEST(StationOptions, RigctldHostAloneMeansItsOwnPort) {
  // A name, an IPv4 address and an IPv6 address; the last needs brackets, as a bare ::1 is
  // refused.
  const char* hosts[] = {"localhost", "127.0.0.1", "[::1]"};
  for (const char* host : hosts) {
    StationOptions options;
    options.rigctld = host;
    std::string error;
    ASSERT_TRUE(CheckLogbookOptions(options, error)) << host << ": " << error;
    EXPECT_TRUE(RigctldInUse()) << host;
    // Reset on each pass, so that one host's success cannot stand in for the next one's.
    UseRigctld(NetworkAddress{});
  }
}

// --cwdaemon takes its port after a blank as after "=", but only an
// all-digit argument: anything else stays a device.
TEST(StationOptions, CwdaemonPortAfterABlank) {
  // Only the argument right after --cwdaemon can be its port: in "sim:loop 7000" the number stays
  // with the devices. All-digit text is always taken as a port, so 0 and 65536 are refused instead
  // of becoming devices, and 99999999999999 must not wrap round into the valid range.
  struct Case {
    std::vector<std::string> args;
    int port;             // 0: refused
    std::vector<std::string> rest;
  } cases[] = {
      {{"--cwdaemon", "6790", "sim"}, 6790, {"sim"}},
      {{"--cwdaemon=6791"}, 6791, {}},
      {{"--cwdaemon", "/dev/ttyUSB0"}, 6789, {"/dev/ttyUSB0"}},
      {{"--cwdaemon", "sim:loop", "7000"}, 6789, {"sim:loop", "7000"}},
      {{"sim", "--cwdaemon"}, 6789, {"sim"}},
      {{"--cwdaemon", "--ptt", "rts"}, 6789, {}},
      {{"--cwdaemon", "0"}, 0, {}},
      {{"--cwdaemon", "65536"}, 0, {}},
      {{"--cwdaemon", "99999999999999"}, 0, {}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(p.ok, c.port != 0) << joined << p.error;
    if (!p.ok) {
      EXPECT_EQ(p.error.rfind("--cwdaemon takes a port from 1 to 65535, not '", 0), 0u) << p.error;
      continue;
    }
    EXPECT_TRUE(p.options.cwdaemon) << joined;
    EXPECT_EQ(p.options.cwdaemonPort, c.port) << joined;
    EXPECT_EQ(p.rest, c.rest) << joined;
  }
}

// --rx PORT[:LINE] and --tx PORT against the devices the command line
// names: what each is found to be, or the one line that says why not.
TEST(StationOptions, StartPortsFoundAmongTheDevices) {
  const std::vector<std::string> one = {"/dev/ttyUSB0"};
  // Ports are numbered by position: sim:loop is COM1, the by-id link COM2, sim COM3. "sim" is also
  // what sim:loop has before its colon, so cutting at the first colon would find the wrong device.
  const std::vector<std::string> three = {"sim:loop", "/dev/serial/by-id/usb-FTDI_X-if00-port0", "sim"};
  // One name twice: only COMn can tell these ports apart.
  const std::vector<std::string> twins = {"sim", "sim"};
  struct Case {
    const char* rx;
    const char* tx;
    std::vector<std::string> devices;
    int rxPort, rxLine, txPort;
    const char* error;  // "" when found
  } cases[] = {
      {"COM1", "COM1", one, 1, 0, 1, ""},
      {"com1:dsr", "cOm1", one, 1, 5, 1, ""},
      {"/dev/ttyUSB0:DCD", "/dev/ttyUSB0", one, 1, 7, 1, ""},
      {"COM1:Ri", "", one, 1, 6, 0, ""},
      {"", "COM1", one, 0, 0, 1, ""},
      {"COM3:CTS", "COM2", three, 3, 4, 2, ""},
      // A device whose own name holds a colon is taken whole, with or
      // without a line after it.
      {"sim:loop", "sim:loop", three, 1, 0, 1, ""},
      {"sim:loop:DSR", "sim", three, 1, 5, 3, ""},
      {"/dev/serial/by-id/usb-FTDI_X-if00-port0:dsr", "", three, 2, 5, 0, ""},
      {"COM2", "", one, 0, 0, 0, "--rx COM2: there is no COM2 (COM1 is /dev/ttyUSB0)"},
      {"", "COM4", three, 0, 0, 0, "--tx COM4: there is no COM4 (COM1 is sim:loop, COM2 is "
                                   "/dev/serial/by-id/usb-FTDI_X-if00-port0, COM3 is sim)"},
      {"COM1", "", {}, 0, 0, 0, "--rx COM1: there is no COM1 (no device is named)"},
      {"COM5", "", one, 0, 0, 0, "--rx COM5: the ports are COM1..COM4"},
      {"", "COM0", one, 0, 0, 0, "--tx COM0: the ports are COM1..COM4"},
      {"COM5:DSR", "", one, 0, 0, 0, "--rx COM5: the ports are COM1..COM4"},
      {"/dev/ttyUSB1", "", one, 0, 0, 0,
       "--rx /dev/ttyUSB1: not a port: name COM1..COM4 or a device given on the command line (COM1 is /dev/ttyUSB0)"},
      {"", "ttyUSB0", one, 0, 0, 0,
       "--tx ttyUSB0: not a port: name COM1..COM4 or a device given on the command line (COM1 is /dev/ttyUSB0)"},
      {"sim:loop", "", twins, 0, 0, 0,
       "--rx sim:loop: not a port: name COM1..COM4 or a device given on the command line (COM1 is sim, COM2 is "
       "sim)"},
      {"COM1:XYZ", "", one, 0, 0, 0, "--rx COM1:XYZ: the line is CTS, DSR, RI or DCD, not 'XYZ'"},
      {"/dev/ttyUSB0:", "", one, 0, 0, 0, "--rx /dev/ttyUSB0:: the line is CTS, DSR, RI or DCD, not ''"},
      {"COM1:DTR", "", one, 0, 0, 0, "--rx COM1:DTR: the line is CTS, DSR, RI or DCD, not 'DTR'"},
      {"", "COM1:DSR", one, 0, 0, 0,
       "--tx COM1:DSR: --tx takes a port alone (the receive line goes with --rx PORT:LINE)"},
      {"sim", "", twins, 0, 0, 0, "--rx sim: COM1 and COM2 are both that device; name the port as COMn"},
      {"COM2", "sim", twins, 0, 0, 0, "--tx sim: COM1 and COM2 are both that device; name the port as COMn"},
      {"a\x1B[2J", "", one, 0, 0, 0,
       "--rx a\\x1B[2J: not a port: name COM1..COM4 or a device given on the command line (COM1 is /dev/ttyUSB0)"},
  };
  for (const Case& c : cases) {
    std::string rx = c.rx;
    std::string expectedError = c.error;
    std::vector<std::string> args;
    // An empty field leaves the option out altogether, since the parser refuses an empty value.
    if (!rx.empty()) args = {"--rx", rx};
    if (*c.tx) {
      args.push_back("--tx");
      args.push_back(c.tx);
    }
    Parsed p = Parse(args);
    // Even the bad names pass the parser, which does not know the devices; they are judged in
    // ChooseStartPorts.
    ASSERT_TRUE(p.ok) << rx << " " << p.error;
    std::string error;
    bool ok = ChooseStartPorts(p.options, c.devices, error);
    std::string what = "--rx '" + rx + "' --tx '" + c.tx + "'";
    EXPECT_EQ(ok, expectedError.empty()) << what;
    // The whole text has to match. For the name with an escape byte that means the four characters
    // \x1B in the message, so a terminal printing it does not act on the byte.
    EXPECT_EQ(error, expectedError) << what;
    if (!ok) continue;
    EXPECT_EQ(p.options.rxPort, c.rxPort) << what;
    EXPECT_EQ(p.options.rxLine, c.rxLine) << what;
    EXPECT_EQ(p.options.txPort, c.txPort) << what;
  }
}

// An empty value after "=" counts as missing, and a repeat is refused even when both values are
// the same.
TEST(StationOptions, StartPortOptionsNeedAValueOnce) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--rx"}, "--rx needs a port: --rx PORT[:LINE]"},
      {{"--tx="}, "--tx needs a port: --tx PORT"},
      {{"--rx", "COM1", "--rx=COM2"}, "--rx is given twice"},
      {{"--tx", "COM1", "--tx", "COM1"}, "--tx is given twice"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_EQ(p.error, c.error);
  }
  Parsed p = Parse({"--rx=COM1:DSR", "sim", "--tx", "COM1"});
  ASSERT_TRUE(p.ok) << p.error;
  // The text is kept unsplit, line included, until ChooseStartPorts takes it apart.
  EXPECT_EQ(p.options.rx, "COM1:DSR");
  EXPECT_EQ(p.options.tx, "COM1");
  EXPECT_EQ(p.rest, (std::vector<std::string>{"sim"}));
}

}  // namespace
