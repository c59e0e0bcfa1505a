// A headless station working in a fresh temporary directory, with helpers
// to write the files a test reads.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/headless_fixture.h"
#include "tui/popup.h"

// The process is moved into a new directory for each test, so relative names given to WriteFile
// and ReadFile land there, and TearDown steps out of it before deleting it.
class StationInDirectory : public HeadlessStation {
 protected:
  void SetUp() override {
    HeadlessStation::SetUp();
    InitPopups();
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char pattern[] = "/tmp/tonekey-test-XXXXXX";
    directory_ = mkdtemp(pattern);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    HeadlessStation::TearDown();
    ASSERT_EQ(chdir("/"), 0);
    std::string command = "rm -rf '" + directory_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void WriteFile(const std::string& name, const std::string& contents) {
    std::ofstream out(name, std::ios::binary);
    out << contents;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  template <int N>
  static std::string Str(const BoundedText<N>& text) {
    return std::string(reinterpret_cast<const char*>(text.chars), text.length);
  }

  std::string directory_;
};
