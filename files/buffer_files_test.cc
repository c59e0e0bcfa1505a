// Buffer and macro files: the formats, the lists, the menus and the boxes
// and labels they leave on the main screen.
#include "files/buffer_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/screen.h"
#include "tests/file_fixture.h"

class BufferFiles : public StationInDirectory {
 protected:
  void Load(const std::string& name) {
    BoundedText<12> text;
    text.Assign(name.c_str());
    LoadBufferFile(text);
  }
  void LoadMacros(const std::string& name) {
    BoundedText<12> text;
    text.Assign(name.c_str());
    LoadMacroFile(text);
  }
};

TEST_F(BufferFiles, SelectionLinesCommentsAndText) {
  WriteFile("TEST.BUF", "!2\r\nHELLO\r\nWORLD\r\n#X\r\n!9\r\nMORE\r\n");
  Load("TEST.BUF");
  EXPECT_EQ(Str(station.buffers[2]), "HELLOWORLDMORE");
  EXPECT_EQ(station.bufferCount, 2);
  for (int i : {1, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(station.buffers[i].Empty()) << i;
  EXPECT_EQ(Text(3, 20, 2), "F1");
  EXPECT_EQ(At(1, 19).attr, 8);   // F1 empty: dark grey
  EXPECT_EQ(At(7, 19).attr, 10);  // F2 holds text: light green
  EXPECT_EQ(Text(13, 19, 6), "      ");  // no box past the highest buffer selected
}

TEST_F(BufferFiles, LinesBeforeAnySelectionFillNothing) {
  WriteFile("A.BUF", "CQ CQ\r\nDE X\r\n");
  station.buffers[1].Assign("OLD");
  Load("A.BUF");
  EXPECT_EQ(station.bufferCount, 0);
  EXPECT_TRUE(station.buffers[1].Empty());
  EXPECT_EQ(Text(1, 19, 48), std::string(48, ' '));
}

TEST_F(BufferFiles, LongTextIsCutAndLongLinesSkipTheirRest) {
  std::string line200(200, 'A'), line300(300, 'B');
  WriteFile("A.BUF", "!1\n" + line200 + "\n" + line200 + "\n!3\n" + line300 + "\nC\n");
  Load("A.BUF");
  EXPECT_EQ(Str(station.buffers[1]), std::string(255, 'A'));
  // The line is cut to 255; the rest of it is skipped, not taken as a line.
  EXPECT_EQ(Str(station.buffers[3]), std::string(255, 'B'));
}

TEST_F(BufferFiles, EveryLineEndAndCtrlZ) {
  WriteFile("A.BUF", std::string("!1\rONE\nTWO\r\nTHREE\r\rFOUR\x1A!2\r\nLOST\r\n"));
  Load("A.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "ONETWOTHREEFOUR");
  EXPECT_EQ(station.bufferCount, 1);
}

TEST_F(BufferFiles, MissingFileKeepsTheBuffers) {
  station.buffers[1].Assign("KEEP");
  Load("NONE.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "KEEP");
  EXPECT_EQ(station.bufferCount, 0);
}

TEST_F(BufferFiles, NamesMatchWithoutRegardToCase) {
  WriteFile("cq.buf", "!1\nCQ\n");
  Load("CQ.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "CQ");
}

TEST_F(BufferFiles, BadInputCostsBoundedTimeAndMemory) {
  std::string binary;
  for (int i = 0; i < 70000; i++) binary += static_cast<char>(i * 7 % 256 == 0x1A ? 0 : i * 7 % 256);
  WriteFile("BIN.BUF", "!1\n" + binary);
  Load("BIN.BUF");
  EXPECT_LE(station.buffers[1].length, 255);
  // A file far larger than any buffer file is read only as far as the
  // limit: the selection after it is never reached.
  WriteFile("HUGE.BUF", "!1\n" + std::string(MaxTextFileBytes, 'x') + "\n!2\nLATE\n");
  Load("HUGE.BUF");
  EXPECT_TRUE(station.buffers[2].Empty());
  ASSERT_EQ(mkdir("DIR.BUF", 0755), 0);
  station.buffers[1].Assign("KEEP");
  Load("DIR.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "KEEP");
}

TEST_F(BufferFiles, MacroLinesFillSlotsFourToFifteen) {
  std::string lines = "!skip\n#skip\n(skip\n";
  for (int i = 1; i <= 14; i++) lines += "M" + std::to_string(i) + "\n";
  WriteFile("A.MAC", lines);
  LoadMacros("A.MAC");
  EXPECT_EQ(station.macroCount, 15);
  EXPECT_EQ(Str(station.macroSlots[4]), "M1");
  EXPECT_EQ(Str(station.macroSlots[15]), "M12");
  EXPECT_EQ(At(11, 22).attr, 15);  // slot 4 ("3") has text
  EXPECT_EQ(At(2, 22).attr, 8);    // slot 1 (his call) is empty

  WriteFile("B.MAC", "#only\r\n!comments\r\n");
  LoadMacros("B.MAC");
  EXPECT_EQ(station.macroCount, 3);
  for (int i = 4; i <= 15; i++) EXPECT_TRUE(station.macroSlots[i].Empty());

  WriteFile("C.MAC", "");
  LoadMacros("C.MAC");
  EXPECT_EQ(station.macroCount, 4);  // an empty file gives one empty line

  WriteFile("D.MAC", std::string(60, 'Q') + "\nNEXT\n");
  LoadMacros("D.MAC");
  EXPECT_EQ(Str(station.macroSlots[4]), std::string(45, 'Q'));
  EXPECT_EQ(Str(station.macroSlots[5]), "NEXT");
}

TEST_F(BufferFiles, ListsAreSortedPlainFilesWithShortNames) {
  WriteFile("zz.buf", "");
  WriteFile("AA.BUF", "");
  WriteFile("Mm.Buf", "");
  WriteFile("THIRTEEN1.BUF", "");  // 13 characters: cannot pass a 12-character field
  WriteFile("NOT.BUFX", "");
  ASSERT_EQ(mkdir("DIR.BUF", 0755), 0);
  ListBufferFiles();
  ASSERT_EQ(station.bufferFileCount, 3);
  EXPECT_EQ(Str(station.bufferFileList[1]), "AA.BUF");
  EXPECT_EQ(Str(station.bufferFileList[2]), "Mm.Buf");
  EXPECT_EQ(Str(station.bufferFileList[3]), "zz.buf");
  for (int i = 1; i <= 25; i++) WriteFile("F" + std::to_string(100 + i) + ".MAC", "");
  ListMacroFiles();
  EXPECT_EQ(station.macroFileCount, 20);
}

// Hidden files (a name starting with ".") are not offered, nor is a name
// that could not be written as one line of the configuration file.
TEST_F(BufferFiles, ListsLeaveOutHiddenFilesAndNamesThatBreakALine) {
  WriteFile(".BUF", "");
  WriteFile(".hidden.buf", "");
  WriteFile(".Z.MAC", "");
  WriteFile("A\nB.BUF", "");
  WriteFile("C\rD.MAC", "");
  WriteFile("E\x1A" "F.MAC", "");
  WriteFile("SEEN.BUF", "");
  WriteFile("SEEN.MAC", "");
  ListBufferFiles();
  ListMacroFiles();
  ASSERT_EQ(station.bufferFileCount, 1);
  EXPECT_EQ(Str(station.bufferFileList[1]), "SEEN.BUF");
  ASSERT_EQ(station.macroFileCount, 1);
  EXPECT_EQ(Str(station.macroFileList[1]), "SEEN.MAC");
}

TEST_F(BufferFiles, HiddenFilesAreNotLoaded) {
  WriteFile(".hidden.buf", "!1\nSECRET\n");
  station.buffers[1].Assign("KEEP");
  Load(".hidden.buf");
  Load(".HIDDEN.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "KEEP");
  EXPECT_EQ(station.bufferCount, 0);
}

// Of A.BUF and a.buf, the entry chosen is the file loaded.
TEST_F(BufferFiles, NamesDifferingInCaseAreTwoFiles) {
  WriteFile("A.BUF", "!1\nUPPER\n");
  WriteFile("a.buf", "!1\nlower\n");
  WriteFile("Q.MAC", "UPPER\n");
  WriteFile("q.MAC", "lower\n");
  ListBufferFiles();
  ListMacroFiles();
  ASSERT_EQ(station.bufferFileCount, 2);
  ASSERT_EQ(station.macroFileCount, 2);
  struct Case {
    uint8_t key;
    const char* name;
    const char* text;
  } buffers[] = {{'b', "a.buf", "lower"}, {'a', "A.BUF", "UPPER"}},
    macros[] = {{'b', "q.MAC", "lower"}, {'a', "Q.MAC", "UPPER"}};
  for (const Case& c : buffers) {
    PushKeys({c.key, 13});
    BufferFileMenu();
    EXPECT_EQ(Str(station.bufferFileName), c.name);
    EXPECT_EQ(Str(station.buffers[1]), c.text) << c.name;
  }
  for (const Case& c : macros) {
    PushKeys({c.key, 13});
    MacroFileMenu();
    EXPECT_EQ(Str(station.macroFileName), c.name);
    EXPECT_EQ(Str(station.macroSlots[4]), c.text) << c.name;
  }
}

// A name from the menu is the directory's spelling when the list was made:
// only that file is read, never one that matches it only without regard to
// case (the list is made once, at start-up).
TEST_F(BufferFiles, AMenuEntryReadsOnlyItsOwnFile) {
  WriteFile("QSO.BUF", "!1\nCQ\n");
  ListBufferFiles();
  ASSERT_EQ(std::rename("QSO.BUF", "qso.buf"), 0);
  station.buffers[1].Assign("KEEP");
  PushKeys({13});
  BufferFileMenu();
  EXPECT_EQ(Str(station.bufferFileName), "QSO.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "KEEP");
  EXPECT_EQ(station.bufferCount, 0);
}

TEST_F(BufferFiles, MenuPicksByHotKeyAndRemembersTheChoice) {
  WriteFile("A.BUF", "!1\nAAA\n");
  WriteFile("B.BUF", "!1\nBBB\n");
  WriteFile("C.BUF", "!1\nCCC\n");
  ListBufferFiles();
  int reads = 0;
  SetHeadlessKeyReadHook([&] {
    if (reads++ == 0) {
      EXPECT_EQ(Text(55, 2, 14), " BUFFER FILES ");
      EXPECT_EQ(At(50, 6).ch, 0xC8);  // rows 2 to 6 for three files
      EXPECT_EQ(Text(56, 3, 9), "A.  A.BUF");
      EXPECT_EQ(Text(56, 5, 9), "C.  C.BUF");
      EXPECT_EQ(At(55, 3).attr, 0x4F);  // the bar on the first item
    }
  });
  PushKeys({'c', 13});
  TextColor(15);  // as the command loop leaves it
  BufferFileMenu();
  EXPECT_EQ(Str(station.bufferFileName), "C.BUF");
  EXPECT_EQ(Str(station.buffers[1]), "CCC");
  EXPECT_TRUE(station.configDirty);
  EXPECT_EQ(station.operatingMode, ModeReceive);
  EXPECT_EQ(Text(66, 20, 6), "C.BUF ");
  reads = 1;
  SetHeadlessKeyReadHook([&] { EXPECT_EQ(At(55, 5).attr, 0x4F); });  // opens on the last choice
  PushKeys({27});
  BufferFileMenu();
  EXPECT_EQ(Str(station.bufferFileName), "C.BUF");
}

TEST_F(BufferFiles, EscOnFirstUseLoadsTheFirstFile) {
  WriteFile("A.MAC", "HELLO\n");
  WriteFile("B.MAC", "BYE\n");
  ListMacroFiles();
  PushKeys({27});
  MacroFileMenu();
  EXPECT_EQ(Str(station.macroFileName), "A.MAC");
  EXPECT_EQ(Str(station.macroSlots[4]), "HELLO");
}

TEST_F(BufferFiles, NoFileShowsAMessageAndTheNameInUse) {
  ListBufferFiles();
  station.bufferFileName.Assign("OLD.BUF");
  Window(66, 20, 79, 20);
  WriteText("SCRIBBLE");
  bool shown = false;
  SetHeadlessKeyReadHook([&] {
    shown = true;
    EXPECT_EQ(Text(28, 13, 24), "No buffer file available");
  });
  PushKeys({'x'});
  BufferFileMenu();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(station.configDirty);
  EXPECT_EQ(Text(66, 20, 14), "OLD.BUF       ");
}

TEST_F(BufferFiles, ExamplesLoadAsIntended) {
  std::string examples = std::string(TONEKEY_SOURCE_DIR) + "/examples/";
  for (const char* name : {"EVERYDAY.BUF", "EVERYDAY.MAC", "CONTEST.BUF", "CONTEST.MAC"})
    WriteFile(name, ReadFile(examples + name));
  Load("EVERYDAY.BUF");
  EXPECT_EQ(station.bufferCount, 8);
  EXPECT_EQ(Str(station.buffers[1]), "CQ CQ CQ DE QX9ZZ QX9ZZ QX9ZZ CQ CQ CQ DE QX9ZZ QX9ZZ QX9ZZ PSE K");
  EXPECT_EQ(Str(station.buffers[8]), "\x14 73 \x13");
  LoadMacros("EVERYDAY.MAC");
  EXPECT_EQ(station.macroCount, 15);
  EXPECT_EQ(Str(station.macroSlots[4]), "SAM");
  Load("CONTEST.BUF");
  EXPECT_EQ(Str(station.buffers[2]), "%0 %1 %3");
  LoadMacros("CONTEST.MAC");
  EXPECT_EQ(station.macroCount, 6);
  EXPECT_EQ(Str(station.macroSlots[4]), "14");
}
