// Libraries loaded at run time: a library with every wanted function fills
// the table; one that is missing, is no library or lacks a function fills
// nothing and says which and why. And the sound and audio file libraries'
// own tables load here, every name in them right.
#include "platform/library_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/audio_file.h"
#include "platform/sound_libraries.h"

namespace {

using platform::LoadLibrary;
using platform::Want;

TEST(LibraryLoader, FillsEveryWantedFunction) {
  double (*cosine)(double) = nullptr;
  double (*root)(double) = nullptr;
  std::string error;
  ASSERT_TRUE(LoadLibrary("libm.so.6", {Want("cos", cosine), Want("sqrt", root)}, error)) << error;
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_DOUBLE_EQ(root(9.0), 3.0);
}

TEST(LibraryLoader, FillsNothingAndSaysWhyWhenItCannot) {
  char pattern[] = "/tmp/tonekey-library-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, notLibrary = dir + "/libnot.so.1", empty = dir + "/libempty.so.1";
  std::ofstream(notLibrary) << "This is a text file, not a shared library; dlopen must refuse it as one.\n";
  std::ofstream{empty};
  struct Case {
    std::string soname;
    const char* function;
    std::string error;  // the whole message, or its start when it ends in '('
  };
  const Case cases[] = {
      {"libtonekey-none.so.7", "cos", "cannot load libtonekey-none.so.7 (cannot open shared object file: No such file or directory)"},
      {notLibrary, "cos", "cannot load " + notLibrary + " ("},
      {empty, "cos", "cannot load " + empty + " ("},
      {"libm.so.6", "tonekey_no_such_function", "libm.so.6 lacks tonekey_no_such_function"},
  };
  for (const Case& c : cases) {
    double (*cosine)(double) = nullptr;
    double (*wanted)(double) = nullptr;
    std::string error;
    EXPECT_FALSE(LoadLibrary(c.soname.c_str(), {Want("cos", cosine), Want(c.function, wanted)}, error)) << c.soname;
    EXPECT_EQ(cosine, nullptr) << c.soname << ": a function stored from a library that failed";
    EXPECT_EQ(wanted, nullptr) << c.soname;
    if (c.error.back() == '(') {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_EQ(error.back(), ')') << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// A name misspelt in a table would make the library count as missing on
// every machine.
TEST(LibraryLoader, SoundAndAudioFileTablesLoad) {
  std::string error;
  const platform::PulseLibrary* pulse = platform::Pulse(error);
  ASSERT_NE(pulse, nullptr) << error;
  EXPECT_STREQ(pulse->strError(0), "OK");
  const platform::PulseContextLibrary* context = platform::PulseContext(error);
  ASSERT_NE(context, nullptr) << error;
  EXPECT_STREQ(context->strError(0), "OK");
  const platform::PulseStreamLibrary* stream = platform::PulseStream(error);
  ASSERT_NE(stream, nullptr) << error;
  pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
  EXPECT_EQ(stream->usecToBytes(1000, &format), 96u);
  const platform::PulseRecordLibrary* record = platform::PulseRecord(error);
  ASSERT_NE(record, nullptr) << error;
  EXPECT_STREQ(record->strError(0), "OK");
  const platform::AlsaLibrary* alsa = platform::Alsa(error);
  ASSERT_NE(alsa, nullptr) << error;
  EXPECT_STREQ(alsa->strError(0), "Success");
  // libsndfile's table: a file written and read back through it.
  std::string path = "/tmp/tonekey-library-" + std::to_string(getpid()) + ".wav";
  int left = 800;
  ASSERT_TRUE(platform::WriteAudioFile(path, 8000, false,
                                       [&](float* out, int count) {
                                         int n = std::min(count, left);
                                         for (int i = 0; i < n; i++) out[i] = 0.25f;
                                         left -= n;
                                         return n;
                                       },
                                       error))
      << error;
  platform::AudioFileReader reader;
  ASSERT_TRUE(reader.Open(path, error)) << error;
  EXPECT_EQ(reader.Frames(), 800);
  float samples[1000];
  EXPECT_EQ(reader.Read(samples, 1000), 800);
  EXPECT_TRUE(reader.Rewind());
  unlink(path.c_str());
}

}  // namespace
