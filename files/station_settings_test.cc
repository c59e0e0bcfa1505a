// The station settings file: its values checked and normalised, its lines
// read, where it is found, and the transmit speed written back into it.
#include "files/station_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The "=" in front keeps a text given as empty, shown "=", apart from one not given, "(none)", and
// lets a failed comparison print something readable.
std::string Shown(const std::optional<std::string>& value) { return value ? "=" + *value : "(none)"; }
std::string Shown(const std::optional<int>& value) { return value ? "=" + std::to_string(*value) : "(none)"; }

// Each row goes through TakeSetting alone, and what lands in the field is compared with the
// normalised form. The rows sit on the edges of what is accepted: 12 characters for a call, 24 for
// a name, R and X as the last locator letters, 4 and 60 for the speed.
TEST(SettingValues, GoodValuesAreKeptNormalised) {
  struct Case {
    const char *key, *value, *stored;
  } cases[] = {
      {"call", "qx9zz", "QX9ZZ"},
      {"call", " VP2E/QX9ZZ ", "VP2E/QX9ZZ"},
      {"call", "QX9ZZ/P", "QX9ZZ/P"},
      {"call", "K1A", "K1A"},
      {"call", "VP2E/QX9ZZ/M", "VP2E/QX9ZZ/M"},  // 12 characters
      {"call", "", ""},
      {"name", "Sam", "Sam"},
      {"name", "Jean-Luc O'Neil", "Jean-Luc O'Neil"},
      {"name", "  Joe  ", "Joe"},
      {"name", "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},  // 24
      {"grid", "jo62", "JO62"},
      {"grid", "JO62QM", "JO62qm"},
      {"grid", "rr99xx99", "RR99xx99"},
      {"grid", "AA00aa00", "AA00aa00"},
      {"power", "100", "100"},
      {"power", "0.5", "0.5"},
      {"power", "5 W", "5"},
      {"power", "1500w", "1500"},
      {"wpm", "4", "4"},
      {"wpm", "60", "60"},
      {"wpm", " 22 ", "22"},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that a value stored by an earlier row cannot stand in for one
    // this row failed to store.
    StationSettings settings;
    std::string reason;
    ASSERT_TRUE(TakeSetting(c.key, c.value, settings, reason)) << c.key << " '" << c.value << "': " << reason;
    // Only the field of the row's own key is dereferenced, as the other optionals are empty here.
    // The speed is turned into text so that one comparison serves all keys: " 22 " is stored as
    // the number 22 and compared as "22".
    std::string stored = c.key == std::string("call")    ? *settings.call
                         : c.key == std::string("name")  ? *settings.name
                         : c.key == std::string("grid")  ? *settings.grid
                         : c.key == std::string("power") ? *settings.power
                                                         : std::to_string(*settings.wpm);
    EXPECT_EQ(stored, c.stored) << c.key << " '" << c.value << "'";
  }
}

// The counterpart of the good values, many rows being one step past an accepted one: 13
// characters, 25 letters, the field letter S, the subsquare letter y, speeds 3 and 61.
TEST(SettingValues, BadValuesAreRefusedWithTheValueNamed) {
  struct Case {
    const char *key, *value, *reason;
  } cases[] = {
      {"call", "QX", "'QX' is not a call sign (3 to 12 letters, digits and /, with a letter and a digit)"},
      {"call", "VP2E/QX9ZZ/MM", nullptr},  // 13 characters
      {"call", "QXZZZ", nullptr},          // no digit
      {"call", "12345", nullptr},          // no letter
      {"call", "/QX9ZZ", nullptr},
      {"call", "QX9ZZ/", nullptr},
      {"call", "VP2E//QX9", nullptr},
      {"call", "QX9-ZZ", nullptr},
      {"call", "QX9 ZZ", nullptr},
      {"name", "J\xC3\xB6rg", "'J\xC3\xB6rg' has a letter outside ASCII: write it in ASCII letters (as Joerg for J\xC3\xB6rg)"},
      {"name", "Sam\tX", "the name has a character that cannot be printed"},
      {"name", "ABCDEFGHIJKLMNOPQRSTUVWXY", "'ABCDEFGHIJKLMNOPQRSTUVWXY' is longer than 24 characters"},
      {"grid", "JO6", "'JO6' is not a Maidenhead locator (AA00, AA00aa or AA00aa00, as JO62 or JO62qm)"},
      {"grid", "JS62", nullptr},       // fields go to R
      {"grid", "JO62qy", nullptr},     // subsquares go to X
      {"grid", "JO62qm1", nullptr},
      {"grid", "JO62qm1a", nullptr},
      {"grid", "62JO", nullptr},
      {"grid", "JO62qm15aa", nullptr},
      {"power", "0", "'0' is not a power in watts (a number above 0, as 100 or 0.5)"},
      {"power", "0.0", nullptr},
      {"power", "-5", nullptr},
      {"power", "1e3", nullptr},
      {"power", ".5", nullptr},
      {"power", "5.", nullptr},
      {"power", "1.2.3", nullptr},
      {"power", "W", nullptr},
      {"power", "2000000", nullptr},
      {"wpm", "3", "'3' is not a speed from 4 to 60 WPM"},
      {"wpm", "61", nullptr},
      {"wpm", "", nullptr},
      {"wpm", "20.5", nullptr},
      {"wpm", "0020", nullptr},
      {"wpm", "fast", nullptr},
      {"speed", "20", "unknown key 'speed' (the keys are call, name, grid, power and wpm)"},
  };
  for (const Case& c : cases) {
    StationSettings settings;
    std::string reason;
    EXPECT_FALSE(TakeSetting(c.key, c.value, settings, reason)) << c.key << " '" << c.value << "'";
    // A null reason leaves the wording open. The first row of each key spells its message out in
    // full, and the rows after it that share the message need not repeat it.
    if (c.reason) {
      EXPECT_EQ(reason, c.reason);
    }
    // Holds for the rows without a wording too: a refusal must say something.
    EXPECT_NE(reason, "");
    // All five fields are looked at, not just the key's own, so a refused value that ended up
    // under another key would show as well.
    EXPECT_FALSE(settings.call || settings.name || settings.grid || settings.power || settings.wpm)
        << "stored for " << c.key << " '" << c.value << "'";
  }
}

// The fields after error have defaults, so a row that expects an error can stop there. A wpm of 0
// can stand for "not given" because the lowest speed accepted is 4.
struct FileCase {
  const char* what;
  const char* text;
  const char* error;  // nullptr: read
  const char *call = nullptr, *name = nullptr, *grid = nullptr, *power = nullptr;  // nullptr: not given
  int wpm = 0;                                                                     // 0: not given
};

TEST(SettingsText, LinesOfAFile) {
  // The byte-order mark's literal is split before "call" because a hex escape runs on over every
  // hex digit that follows, and the c and a of "call" would be taken into it.
  const FileCase cases[] = {
      {"every key, comments and blanks",
       "# my station\n\ncall = qx9zz\nname=Sam\n  grid\t=\tJO62qm  \n   # indented comment\npower = 100\nwpm = 22\n",
       nullptr, "QX9ZZ", "Sam", "JO62qm", "100", 22},
      {"CRLF line ends, a byte-order mark and no last line end", "\xEF\xBB\xBF" "call = QX9ZZ\r\nwpm = 30", nullptr,
       "QX9ZZ", nullptr, nullptr, nullptr, 30},
      {"keys in capitals", "CALL = QX9ZZ\nName = Joe\n", nullptr, "QX9ZZ", "Joe", nullptr, nullptr, 0},
      {"an empty value is given empty", "name =\n", nullptr, nullptr, "", nullptr, nullptr, 0},
      {"an empty file", "", nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {"an unknown key", "call = QX9ZZ\n\ncallsign = QX9ZZ\n",
       "tonekey.conf:3: unknown key 'callsign' (the keys are call, name, grid, power and wpm)"},
      {"a bad value", "# station\ngrid = JO6\n",
       "tonekey.conf:2: grid: 'JO6' is not a Maidenhead locator (AA00, AA00aa or AA00aa00, as JO62 or JO62qm)"},
      {"a comment after a value is part of it", "wpm = 20 # my speed\n",
       "tonekey.conf:1: wpm: '20 # my speed' is not a speed from 4 to 60 WPM"},
      {"a line without =", "call QX9ZZ\n", "tonekey.conf:1: 'call QX9ZZ' is not key = value"},
      {"no key", " = QX9ZZ\n", "tonekey.conf:1: unknown key '' (the keys are call, name, grid, power and wpm)"},
      {"a key twice", "call = QX9ZZ\nname = Sam\nCall = QX2ABC\n",
       "tonekey.conf:3: call is given twice (also on line 1)"},
      {"the line number counts blank and comment lines, CRLF too", "#\r\n\r\n\r\npower = 0\r\n",
       "tonekey.conf:4: power: '0' is not a power in watts (a number above 0, as 100 or 0.5)"},
  };
  for (const FileCase& c : cases) {
    StationSettings settings;
    std::string error;
    bool read = ParseSettings(c.text, "tonekey.conf", settings, error);
    // The outcome is checked first, with the error text printed, so a row that should have been
    // read shows why it was not.
    EXPECT_EQ(read, c.error == nullptr) << c.what << ": " << error;
    if (!read) {
      // The empty text stands in where a row expected no error, since a string cannot be compared
      // with a null pointer. What a failed read left in settings is not looked at.
      EXPECT_EQ(error, c.error ? c.error : "") << c.what;
      continue;
    }
    // Keeps null and "" apart: null becomes no value, while "" becomes a value that is empty, as
    // the row "name =" needs.
    auto expected = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
    EXPECT_EQ(Shown(settings.call), Shown(expected(c.call))) << c.what;
    EXPECT_EQ(Shown(settings.name), Shown(expected(c.name))) << c.what;
    EXPECT_EQ(Shown(settings.grid), Shown(expected(c.grid))) << c.what;
    EXPECT_EQ(Shown(settings.power), Shown(expected(c.power))) << c.what;
    EXPECT_EQ(Shown(settings.wpm), Shown(c.wpm ? std::optional<int>(c.wpm) : std::nullopt)) << c.what;
  }
}

// The settings file and the command line are merged field by field. The four outcomes are all
// here: call and wpm only in the file, grid only on the line, name in both, power in neither.
TEST(SettingsText, MergeTakesEveryValueGivenOver) {
  StationSettings file, line;
  file.call = "QX9ZZ";
  file.name = "Sam";
  file.wpm = 20;
  // Given but empty, so it must win over "Sam"; a merge that tested for empty text instead of for
  // a value would keep the name.
  line.name = "";
  line.grid = "JO62";
  StationSettings merged = MergeSettings(file, line);
  EXPECT_EQ(Shown(merged.call), "=QX9ZZ");
  EXPECT_EQ(Shown(merged.name), "=");  // cleared
  EXPECT_EQ(Shown(merged.grid), "=JO62");
  EXPECT_EQ(Shown(merged.power), "(none)");
  EXPECT_EQ(Shown(merged.wpm), "=20");
}

// Whole texts are compared, so blanks, tabs, capitals and line ends count. In "wpm =  20" both
// blanks stay and only the digits change; an empty value gets a blank before the number only where
// none is there, so "wpm=" becomes "wpm= 31".
TEST(SettingsText, TheSpeedWrittenBackKeepsEveryOtherByte) {
  struct Case {
    const char *what, *before, *after;
  } cases[] = {
      {"a wpm line is changed in place", "# mine\ncall = QX9ZZ\nwpm =  20\nname = Sam\n",
       "# mine\ncall = QX9ZZ\nwpm =  31\nname = Sam\n"},
      {"its spelling and CRLF stay", "WPM\t=\t8\r\n# end\r\n", "WPM\t=\t31\r\n# end\r\n"},
      {"a commented wpm is not the wpm", "# wpm = 20\ncall = QX9ZZ\n", "# wpm = 20\ncall = QX9ZZ\nwpm = 31\n"},
      {"an empty wpm value is filled", "wpm =\nwpm=\r\n", "wpm = 31\nwpm=\r\n"},
      {"an empty value at CRLF", "wpm=\r\n", "wpm= 31\r\n"},
      {"no last line end", "call = QX9ZZ", "call = QX9ZZ\nwpm = 31\n"},
      {"the first of two", "wpm = 20\nwpm = 22\n", "wpm = 31\nwpm = 22\n"},
      {"a new file", "", "# tonekey station settings: call, name, grid, power, wpm (see tonekey(1))\nwpm = 31\n"},
  };
  // The speed written is 31 throughout and no text holds it beforehand, so a function that
  // returned its input unchanged would fail every row.
  for (const Case& c : cases) EXPECT_EQ(TextWithWordsPerMinute(c.before, 31), c.after) << c.what;
  // What is written back reads again.
  StationSettings settings;
  std::string error;
  // Ties the writer to the reader: the text made for a new file, its comment line included, must
  // be one that ParseSettings accepts.
  ASSERT_TRUE(ParseSettings(TextWithWordsPerMinute("", 17), "new", settings, error)) << error;
  EXPECT_EQ(Shown(settings.wpm), "=17");
}

// Gives each test a directory of its own under /tmp, removed afterwards, so that the tests can
// make files, links and pipes without meeting each other's or the user's own settings.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place and returns a pointer to this
    // same array; directory_ copies the text before the array goes out of scope.
    char pattern[] = "/tmp/tonekey-settings-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // Gives the owner full access back first, as rm could not empty a directory it may not write
    // to or enter.
    chmod(directory_.c_str(), 0700);
    ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0);
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next line of a test reads it.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be opened reads as empty text, which the comparisons in the tests then
  // report as a difference.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string directory_;
};

// One file object goes through all the reads, so each must also replace what the one before it
// left.
TEST_F(SettingsFiles, TheFirstFileFoundIsReadAndOnlyThatOne) {
  std::string here = Path("tonekey.conf"), config = Path("config/tonekey/tonekey.conf");
  ASSERT_EQ(std::system(("mkdir -p '" + directory_ + "/config/tonekey'").c_str()), 0);
  Write(config, "call = QX2ABC\nname = Joe\n");
  SettingsFile file;
  std::string error;
  ASSERT_TRUE(ReadSettingsFile({here, config}, file, error)) << error;
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.path, config);
  EXPECT_EQ(Shown(file.settings.call), "=QX2ABC");
  // One in the first place wins whole: the second's name is not taken.
  Write(here, "call = QX9ZZ\n");
  ASSERT_TRUE(ReadSettingsFile({here, config}, file, error)) << error;
  EXPECT_EQ(file.path, here);
  EXPECT_EQ(Shown(file.settings.call), "=QX9ZZ");
  // The first read put "Joe" here, so this fails both if the two files are merged and if the old
  // settings are not cleared.
  EXPECT_EQ(Shown(file.settings.name), "(none)");
  // With none, the last place is where a new one goes.
  ASSERT_TRUE(ReadSettingsFile({Path("a.conf"), Path("b/tonekey.conf")}, file, error));
  // Was true after the reads before, so a search that finds nothing has to set it back.
  EXPECT_FALSE(file.found);
  EXPECT_EQ(file.path, Path("b/tonekey.conf"));
  // A bad line in the first stops there, naming it.
  Write(here, "\nwpm = 99\n");
  EXPECT_FALSE(ReadSettingsFile({here, config}, file, error));
  EXPECT_EQ(error, here + ":2: wpm: '99' is not a speed from 4 to 60 WPM");
}

// In every case the second place holds a good file. A read that fails therefore shows that the
// search stopped at the first place instead of quietly passing on to the next.
TEST_F(SettingsFiles, AFileThatCannotBeReadStopsTheSearch) {
  std::string config = Path("second.conf");
  Write(config, "call = QX2ABC\n");
  struct Case {
    const char* what;
    std::string path;
    std::string error;
  } cases[] = {
      {"a directory", Path("dir.conf"), Path("dir.conf") + ": it is a directory, not a plain file"},
      {"a FIFO (never opened: it would hold the start)", Path("fifo.conf"), Path("fifo.conf") + ": not a plain file"},
      {"a link to a device", Path("tty.conf"), Path("tty.conf") + ": not a plain file"},
      {"under a plain file", config + "/x.conf", ""},  // ENOTDIR: as missing
  };
  ASSERT_EQ(mkdir(Path("dir.conf").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo.conf").c_str(), 0644), 0);
  // The link itself is neither device nor plain file, so the refusal depends on following it to
  // /dev/null.
  ASSERT_EQ(symlink("/dev/null", Path("tty.conf").c_str()), 0);
  for (const Case& c : cases) {
    SettingsFile file;
    std::string error;
    bool read = ReadSettingsFile({c.path, config}, file, error);
    EXPECT_EQ(read, c.error.empty()) << c.what;
    // The error text counts only after a failure; after a read that worked it is taken as empty
    // whatever it holds.
    EXPECT_EQ(read ? "" : error, c.error) << c.what;
    // Only the row with a plain file where a directory should be gets here: nothing can exist
    // below it, so the search goes on to config.
    if (read) {
      EXPECT_EQ(file.path, config) << c.what;
    }
  }
}

TEST_F(SettingsFiles, TheSpeedIsWrittenWholeKeepingTheFilesModeAndLinks) {
  // A file of the operator's, linked from where the station reads it.
  std::string real = Path("real.conf"), link = Path("tonekey.conf");
  Write(real, "# mine\ncall = QX9ZZ\n");
  // A mode unlike the 0644 a new file usually gets or the 0600 of a temporary one, so finding it
  // again later shows that it was carried over.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(SaveWordsPerMinute(link, 25, error)) << error;
  EXPECT_EQ(Read(real), "# mine\ncall = QX9ZZ\nwpm = 25\n");
  struct stat info;
  // lstat looks at the link and not at its target. A new file renamed over the link's own path
  // would have turned it into a plain file and left real.conf as it was.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A new file, its directories made.
  std::string fresh = Path("config/tonekey/tonekey.conf");
  // Neither config nor config/tonekey exists yet, so both have to be made on the way.
  ASSERT_TRUE(SaveWordsPerMinute(fresh, 18, error)) << error;
  SettingsFile file;
  ASSERT_TRUE(ReadSettingsFile({fresh}, file, error)) << error;
  EXPECT_EQ(Shown(file.settings.wpm), "=18");
  ASSERT_EQ(stat(Path("config/tonekey").c_str(), &info), 0);
  // The directory is its owner's alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // No temporary file is left beside them.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + directory_ + "/config/tonekey' | grep -v '^tonekey.conf$')\"").c_str()), 0);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + directory_ + "' | grep -v -e '^real.conf$' -e '^tonekey.conf$' -e '^config$')\"").c_str()), 0);
}

TEST_F(SettingsFiles, AFailedWriteSaysWhyAndLeavesTheOldFile) {
  std::string error;
  // A plain file where the path needs a directory, so the directories below it cannot be made.
  Write(Path("plain"), "x");
  EXPECT_FALSE(SaveWordsPerMinute(Path("plain/tonekey/tonekey.conf"), 20, error));
  EXPECT_EQ(error, Path("plain/tonekey/tonekey.conf") + ": Not a directory");
  ASSERT_EQ(mkdir(Path("dir.conf").c_str(), 0755), 0);
  EXPECT_FALSE(SaveWordsPerMinute(Path("dir.conf"), 20, error));
  EXPECT_EQ(error, Path("dir.conf") + ": it is a directory, not a plain file");
  // Under a file size limit the new file cannot be written whole: the old
  // one stays as it was, and no temporary file is left.
  std::string conf = Path("tonekey.conf");
  std::string old = "# a comment long enough to pass the limit\ncall = QX9ZZ\n";
  Write(conf, old);
  // The limit is set in a child because it holds for the whole process, and a lowered hard limit
  // cannot be raised again without privilege; the tests that follow would inherit it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process at the limit. Ignored, it lets the write fail with
    // EFBIG, whose text is "File too large".
    signal(SIGXFSZ, SIG_IGN);
    // The old text is 55 bytes and the wpm line adds 9, so a file of 64 bytes is cut off at 20.
    rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string reason;
    bool saved = SaveWordsPerMinute(conf, 20, reason);
    // The exit status carries the verdict, as a failed expectation in the child would not reach
    // the parent. _exit leaves out the exit handlers and the flushing of buffers copied by fork,
    // which would print the test output twice.
    _exit(!saved && reason == conf + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Both halves are needed: a child ended by a signal has no exit status to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(conf), old);
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + directory_ + "' | grep -v -e '^plain$' -e '^dir.conf$' -e '^tonekey.conf$')\"").c_str()), 0);
}

}  // namespace
