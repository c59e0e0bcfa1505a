// The file search: what it finds, and that it lets the tick run while it
// reads a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

class FileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-search-XXXXXX";
    directory_ = mkdtemp(pattern);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    for (const char* name : {"B.BUF", "a.buf", ".HIDDEN.BUF", "LONGERTHAN12.BUF", "QSO.MAC", "TONEKEY.CFG"})
      std::ofstream(name) << "x";
    ASSERT_EQ(mkdir("DIR.BUF", 0755), 0);
  }
  void TearDown() override {
    platform::directoryEntryProbe = nullptr;
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0);
  }
  std::string directory_;
};

TEST_F(FileSearch, FindsPlainVisibleFilesOfTheExtensionSorted) {
  EXPECT_EQ(FindFiles(".BUF", 12), (std::vector<std::string>{"B.BUF", "a.buf"}));
  EXPECT_EQ(FindFiles(".MAC", 12), (std::vector<std::string>{"QSO.MAC"}));
}

TEST_F(FileSearch, ExactAndCaseFreeLookUp) {
  struct Case {
    const char* name;
    const char* exact;
    const char* any;
  } cases[] = {
      {"a.buf", "a.buf", "a.buf"},   {"A.BUF", "", "a.buf"},         {"tonekey.cfg", "", "TONEKEY.CFG"},
      {".HIDDEN.BUF", "", ""},       {".hidden.buf", "", ""},        {"DIR.BUF", "", ""},
      {"../etc/passwd", "", ""},     {"MISSING.BUF", "", ""},        {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFileExactly(c.name), c.exact) << c.name;
    EXPECT_EQ(FindFile(c.name), c.any) << c.name;
  }
}

// While it reads the directory the foreground does not hold the station
// lock, so a huge directory cannot stall the tick; it holds it again after.
TEST_F(FileSearch, ReadsTheDirectoryWithTheStationLockLetGo) {
  static int entries, entriesUnderLock;
  entries = entriesUnderLock = 0;
  platform::directoryEntryProbe = [] {
    entries++;
    if (platform::ForegroundHoldsStation()) entriesUnderLock++;
  };
  platform::LockStation();
  std::vector<std::string> found = FindFiles(".BUF", 12);
  std::string any = FindFile("qso.mac");
  bool heldAfter = platform::ForegroundHoldsStation();
  platform::UnlockStation();
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(any, "QSO.MAC");
  EXPECT_GT(entries, 0);
  EXPECT_EQ(entriesUnderLock, 0);
  EXPECT_TRUE(heldAfter);
}

}  // namespace
