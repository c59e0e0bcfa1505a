// The exit dialog's answers.
#include "files/config.h"

#include <gtest/gtest.h>

#include "core/start_values.h"
#include "station/startup.h"
#include "tests/headless_fixture.h"
#include "tui/popup.h"

class ExitQuestion : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    station.operatingMode = ModeReceive;
  }
};

TEST_F(ExitQuestion, OnlyYesAndEnterQuit) {
  struct Case {
    std::vector<uint8_t> keys;
    bool quits;
  } cases[] = {{{'y'}, true}, {{'Y'}, true}, {{13}, true}, {{'n'}, false},
               {{27}, false}, {{' '}, false}, {{0, 59}, false}};
  for (const Case& c : cases) {
    station.quitRequested = false;
    station.operatingMode = ModeReceive;
    auto before = Snapshot();
    PushKeys(c.keys);
    ExitDialog();
    EXPECT_EQ(station.quitRequested, c.quits) << int(c.keys[0]);
    EXPECT_EQ(station.operatingMode, c.quits ? ModeIdle : ModeReceive);
    EXPECT_EQ(Snapshot(), before) << "the question is taken off the screen";
    // An extended key answers with its 0; its scan code stays for the
    // command loop.
    if (c.keys.size() > 1) {
      EXPECT_EQ(ReadKey(), c.keys[1]);
    }
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(ExitQuestion, SaveQuestionOnlyWhenSomethingChanged) {
  std::vector<std::string> titles;
  // The title stands on the frame row just above the popup's interior.
  SetHeadlessKeyReadHook([&] { titles.push_back(Text(39, console.windowTop, 6)); });
  PushKeys({'y', 'n'});
  ExitDialog();
  EXPECT_TRUE(station.quitRequested);
  EXPECT_EQ(titles.size(), 1u);
  EXPECT_EQ(ReadKey(), 'n');  // not asked: the key is still there

  titles.clear();
  station.quitRequested = false;
  station.configDirty = true;
  PushKeys({'y', 'n'});
  ExitDialog();
  EXPECT_TRUE(station.quitRequested);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], " EXIT ");
  EXPECT_EQ(titles[1], " SAVE ");
  EXPECT_FALSE(KeyPressed());
}

TEST_F(ExitQuestion, QuestionText) {
  SetHeadlessKeyReadHook([&] {
    EXPECT_EQ(Text(23, 13, 38), "  Do you really want to quit ?  (Y/N) ");
    EXPECT_EQ(WhereX(), 35);  // on the Y of (Y/N)
    EXPECT_EQ(At(21, 12).attr, 14);
  });
  PushKeys({'n'});
  ExitDialog();
}

// ---------------------------------------------------------------------------
// The configuration file.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/ports.h"
#include "core/screen.h"
#include "files/buffer_files.h"
#include "tests/file_fixture.h"

class ConfigFile : public StationInDirectory {
 protected:
  void StartWith(int ports) {
    std::vector<std::string> names(static_cast<size_t>(ports), "sim");
    Start(names);
    SetStartValues();
    DrawStatusLine();
  }
};

TEST_F(ConfigFile, KeysAppliedAsSubstringsInTheirOrder) {
  struct Case {
    const char* name;
    std::string file;
    int ports;
    int rx, tx;  // COMn; 0 no port
    uint8_t line;
    const char* bufferFile;
  } cases[] = {
      {"port and line on one line", "RXPORT1 DCD\r\n", 4, 1, 2, 7, ""},
      {"lower case matches nothing", "rxport2\r\ntxport1\r\ndsr\r\n", 4, 3, 2, 4, ""},
      {"RXPORT without a number runs into TXPORT", "RXPORTTXPORT1\r\nCTS\r\n", 4, 3, 1, 4, ""},
      {"later line wins", "RXPORT1\r\nRXPORT2\r\nDSR\nRI\n", 4, 2, 2, 6, ""},
      {"a buffer file named with RI sets the line", "CTS\r\nTRIAL.BUF\r\n", 4, 3, 2, 6, "TRIAL.BUF"},
      {"only the first 45 characters count", std::string(45, '.') + "RXPORT1\r\n", 4, 3, 2, 4, ""},
      {"a port the machine lacks changes nothing", "RXPORT4\r\nTXPORT3\r\n", 2, 0, 2, 4, ""},
      {"CR alone ends a line, Ctrl-Z the file", "RXPORT2\rTXPORT1\x1ARXPORT4\r\n", 4, 2, 1, 4, ""},
      {"a file name is its line's first 12 characters", "ABCDEFGH.BUF  RXPORT1\r\n", 4, 1, 2, 4,
       "ABCDEFGH.BUF"},
      {"a buffer file named in lower case", "CTS\r\ntrial.buf\r\n", 4, 3, 2, 4, "trial.buf"},
  };
  for (const Case& c : cases) {
    StartWith(c.ports);
    WriteFile("TONEKEY.CFG", c.file);
    ReadConfig();
    EXPECT_EQ(station.rxPort.Number(), c.rx) << c.name;
    EXPECT_EQ(station.txPort.Number(), c.tx) << c.name;
    EXPECT_EQ(station.rxLine, c.line) << c.name;
    EXPECT_EQ(Str(station.bufferFileName), c.bufferFile) << c.name;
  }
}

TEST_F(ConfigFile, StatusLineShowsWhatWasRead) {
  StartWith(4);
  WriteFile("tonekey.cfg", "RXPORT1\r\nTXPORT4\r\nRI\r\n");
  ASSERT_TRUE(ConfigFileExists());  // found without regard to case
  ReadConfig();
  EXPECT_EQ(Text(32, 24, 13), "RX: COM1/RI  ");
  EXPECT_EQ(Text(63, 24, 12), "TX:  70/COM4");
}

TEST_F(ConfigFile, EveryLineClearsRtsOfTheReceivePortThen) {
  StartWith(4);
  ComPort(1).WriteControlLines(0x03);  // COM1: DTR and RTS
  ComPort(3).WriteControlLines(0x02);  // COM3: RTS
  WriteFile("TONEKEY.CFG", "TXPORT1\r\nRXPORT1\r\n");
  ReadConfig();
  EXPECT_EQ(ComPort(3).ControlLines(), 0x00);  // the first line, while COM3 received
  EXPECT_EQ(ComPort(1).ControlLines(), 0x01);  // the second: only RTS of the new receive port
}

TEST_F(ConfigFile, NamedFilesAreLoaded) {
  StartWith(4);
  WriteFile("QSO.BUF", "!1\nCQ CQ\n");
  WriteFile("qso.mac", "TNX\n");
  WriteFile("TONEKEY.CFG", "QSO.MAC\r\nQSO.BUF\r\n");
  ReadConfig();
  EXPECT_EQ(Str(station.buffers[1]), "CQ CQ");
  EXPECT_EQ(Str(station.macroSlots[4]), "TNX");
  EXPECT_EQ(Text(66, 20, 7), "QSO.BUF");
  EXPECT_EQ(Text(66, 21, 7), "QSO.MAC");
}

// Every name the menus offer is written as it is spelt, and read back as
// the file in use at the next start, whatever the case of its suffix.
TEST_F(ConfigFile, FilesChosenUnderAnySpellingSurviveTheNextStart) {
  for (const char* spelling : {"trial", "Trial", "TRIAL"}) {
    SCOPED_TRACE(spelling);
    std::string buffer = std::string(spelling) + (spelling[1] == 'r' ? ".buf" : ".BUF");
    std::string macros = std::string(spelling) + (spelling[1] == 'r' ? ".mac" : ".Mac");
    StartWith(4);
    WriteFile(buffer, "!1\nCQ\n");
    WriteFile(macros, "TNX\n");
    ListBufferFiles();
    ListMacroFiles();
    PushKeys({'a', 13});
    BufferFileMenu();
    PushKeys({'a', 13});
    MacroFileMenu();
    WriteConfig();
    EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\n" + macros + "\r\n" + buffer + "\r\n");

    StartWith(4);
    ReadConfig();
    EXPECT_EQ(Str(station.bufferFileName), buffer);
    EXPECT_EQ(Str(station.macroFileName), macros);
    EXPECT_EQ(Str(station.buffers[1]), "CQ");
    EXPECT_EQ(Str(station.macroSlots[4]), "TNX");
    EXPECT_EQ(Text(66, 20, 9), buffer);
    EXPECT_EQ(Text(66, 21, 9), macros);
    std::remove(buffer.c_str());
    std::remove(macros.c_str());
    std::remove("TONEKEY.CFG");
  }
}

// Of two files whose names differ only in case, the one named is loaded;
// a name that matches neither exactly loads the first in name order.
TEST_F(ConfigFile, TheExactNameIsLoadedFirst) {
  struct Case {
    const char* named;
    const char* loaded;
  } cases[] = {{"A.BUF", "UPPER"}, {"a.buf", "lower"}, {"a.BUF", "UPPER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    StartWith(4);
    WriteFile("A.BUF", "!1\nUPPER\n");
    WriteFile("a.buf", "!1\nlower\n");
    WriteFile("TONEKEY.CFG", std::string(c.named) + "\r\n");
    ReadConfig();
    EXPECT_EQ(Str(station.bufferFileName), c.named);
    EXPECT_EQ(Str(station.buffers[1]), c.loaded);
  }
}

// A name in the file is never taken for another: not for a hidden file,
// not cut at a NUL to the name of some other file.
TEST_F(ConfigFile, NamesThatNameNoFileLoadNothing) {
  struct Case {
    const char* what;
    std::string line;
    const char* present;
  } cases[] = {
      {"a hidden file", ".hidden.buf", ".hidden.buf"},
      {"a hidden file under another case", ".HIDDEN.BUF", ".hidden.buf"},
      {"a NUL in the name", std::string("QSO\0.BUF", 8), "QSO"},
      {"a path", "../QSO.BUF", "QSO.BUF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartWith(4);
    WriteFile(c.present, "!1\nWRONG\n");
    station.buffers[1].Assign("KEEP");
    WriteFile("TONEKEY.CFG", c.line + "\r\n");
    ReadConfig();
    EXPECT_EQ(Str(station.bufferFileName), c.line);
    EXPECT_EQ(Str(station.buffers[1]), "KEEP");
    EXPECT_EQ(station.bufferCount, 0);
    std::remove(c.present);
  }
}

TEST_F(ConfigFile, WrittenLinesAndRoundTrip) {
  StartWith(4);
  station.rxPort = ComPort(1);
  station.txPort = ComPort(4);
  station.rxLine = LineDcd;
  station.bufferFileName.Assign("DX.BUF");
  station.macroFileName.Assign("DX.MAC");
  WriteConfig();
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT1\r\nTXPORT4\r\nDCD\r\nDX.MAC\r\nDX.BUF\r\n");
  StartWith(4);
  ReadConfig();
  EXPECT_EQ(station.rxPort, ComPort(1));
  EXPECT_EQ(station.txPort, ComPort(4));
  EXPECT_EQ(station.rxLine, 7);
  EXPECT_EQ(Str(station.bufferFileName), "DX.BUF");
  EXPECT_EQ(Str(station.macroFileName), "DX.MAC");
}

TEST_F(ConfigFile, MissingReceivePortRunsIntoTheTransmitItem) {
  StartWith(2);  // the default COM3 does not exist
  WriteConfig();
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORTTXPORT2\r\nCTS\r\n");
  StartWith(2);
  station.txPort = ComPort(1);
  ReadConfig();
  EXPECT_FALSE(station.rxPort.Present());
  EXPECT_EQ(station.txPort, ComPort(2));
}

TEST_F(ConfigFile, ExistingFileKeepsItsSpelling) {
  StartWith(4);
  WriteFile("tonekey.cfg", "old\r\n");
  WriteConfig();
  EXPECT_EQ(ReadFile("tonekey.cfg"), "RXPORT3\r\nTXPORT2\r\nCTS\r\n");
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "");
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileIntact) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartWith(4);
  WriteFile("TONEKEY.CFG", "RXPORT1\r\n");
  // The new file cannot be created: its place is taken by a directory.
  ASSERT_EQ(mkdir("TONEKEY.CFG.new", 0755), 0);
  EXPECT_EXIT(WriteConfig(), ::testing::ExitedWithCode(1), "cannot write TONEKEY.CFG.new: Is a directory");
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT1\r\n");
}

// Whatever is left at the new file's name (by a crash, or put there) is
// replaced, never written through: the file a link points at keeps its
// text, and a FIFO does not hold the save up.
TEST_F(ConfigFile, SavingNeverWritesThroughWhatStandsAtTheNewFilesName) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"symbolic link", [] { ASSERT_EQ(symlink("OTHER.TXT", "TONEKEY.CFG.new"), 0); }},
      {"hard link", [] { ASSERT_EQ(link("OTHER.TXT", "TONEKEY.CFG.new"), 0); }},
      {"FIFO", [] { ASSERT_EQ(mkfifo("TONEKEY.CFG.new", 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartWith(4);
    WriteFile("OTHER.TXT", "the operator's own file\r\n");
    c.make();
    WriteConfig();
    EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\n");
    EXPECT_EQ(ReadFile("OTHER.TXT"), "the operator's own file\r\n");
    std::remove("TONEKEY.CFG");
    std::remove("OTHER.TXT");
  }
}

TEST_F(ConfigFile, UnwritableDirectoryLeavesTheOldFileIntact) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartWith(4);
  WriteFile("TONEKEY.CFG", "RXPORT1\r\n");
  ASSERT_EQ(chmod(".", 0555), 0);
  EXPECT_EXIT(WriteConfig(), ::testing::ExitedWithCode(1), "cannot write TONEKEY.CFG.new: Permission denied");
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT1\r\n");
}

TEST_F(ConfigFile, ExitDialogSavesOnYesYes) {
  StartWith(4);
  station.configDirty = true;
  PushKeys({'y', 13});
  ExitDialog();
  EXPECT_EQ(ReadFile("TONEKEY.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\n");
  std::remove("TONEKEY.CFG");
  station.quitRequested = false;
  PushKeys({'y', 'n'});
  ExitDialog();
  EXPECT_FALSE(ConfigFileExists());
}
