// The file search: what it finds, and that it lets the tick run while it
// reads a directory. A file appended to a record at a time: a failed
// append takes off only what it wrote itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
    platform::appendCutShortProbe = nullptr;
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

// An append cut short by a file size limit, while a program that does not
// lock the file appends beside it: the part is taken off only when the
// file is still just the old text and that part.
using AppendedFile = FileSearch;  // the same fresh directory

TEST_F(AppendedFile, ACutShortAppendTakesOffOnlyItsOwnPart) {
  static const char* besideText;
  struct Case {
    const char* beside;  // what the other program appends meanwhile; nullptr: nothing
    const char* error;
  } cases[] = {
      {nullptr, "LOG.ADI: File too large"},
      {"<CALL:5>QX2AB <EOR>\n", "LOG.ADI: File too large; a part may remain"},
  };
  const std::string old = "h\n<EOH>\n";
  const std::string record = "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <EOR>\n";
  for (const Case& c : cases) {
    std::ofstream("LOG.ADI", std::ios::trunc) << old;
    besideText = c.beside;
    platform::appendCutShortProbe = [] {
      if (!besideText) return;
      int fd = open("LOG.ADI", O_WRONLY | O_APPEND | O_CLOEXEC);
      rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      setrlimit(RLIMIT_FSIZE, &none);
      ssize_t n = write(fd, besideText, strlen(besideText));
      setrlimit(RLIMIT_FSIZE, &limit);
      EXPECT_EQ(n, static_cast<ssize_t>(strlen(besideText)));
      close(fd);
    };
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = old.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool appended = AppendToFile("LOG.ADI", "new header\n", record, error);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    platform::appendCutShortProbe = nullptr;
    EXPECT_FALSE(appended);
    EXPECT_EQ(error, c.error);
    std::ifstream in("LOG.ADI", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, c.beside ? old + record.substr(0, 10) + c.beside : old);
  }
}

}  // namespace
