// Audio ports as the station opens them: bad options and sources are
// refused with a message naming the port; a file= port's status lines
// follow the tone in the file as it plays in real time.
#include "audio/audio_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio/cw_audio.h"
#include "platform/audio_capture.h"
#include "platform/audio_file.h"
#include "platform/platform.h"

namespace {

TEST(AudioPort, BadOptionsAreRefused) {
  UseToneDetectorForAudioPorts();
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"audio:", "audio:: empty option (options: device=NAME, pitch=HZ, file=FILE)"},
                        Case{"audio:loud", "audio:loud: unknown option 'loud'"},
                        Case{"audio:pitch=200", "audio:pitch=200: pitch=200: a whole number of Hz in 300..1500"},
                        Case{"audio:pitch=7x0", "a whole number of Hz"},
                        Case{"audio:device=", "option 'device' needs a value: device=NAME"},
                        Case{"audio:file=a.wav,file=b.wav", "option 'file' is given twice"},
                        Case{"audio:device=x,file=a.wav", "device= and file= each name the source; choose one"},
                        Case{"audio:file=/nonexistent/a.wav", "/nonexistent/a.wav: cannot open: No such file"},
                        Case{"audio:\x1b[2J", "audio:\\x1B[2J: unknown option '\\x1B[2J'"}}) {
    std::string error;
    EXPECT_EQ(platform::OpenAudioCapture(c.name, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// COM3 as audio:file=: the status register reads all four lines up while
// the file's tone sounds and none while it is silent.
TEST(AudioPortRealTime, StatusLinesFollowTheFile) {
  UseToneDetectorForAudioPorts();
  char pattern[] = "/tmp/tonekey_port_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/tone.wav";
  platform::Recording keying;
  keying.Add(false, 400000000);
  keying.Add(true, 600000000);
  keying.Add(false, 600000000);
  audio::CwAudioOptions options;
  options.rate = 16000;
  options.snrDb = 20;
  audio::CwAudio source(keying, options);
  std::string error;
  ASSERT_TRUE(platform::WriteAudioFile(path, options.rate, false,
                                       [&](float* out, int count) { return source.Next(out, count); }, error))
      << error;
  StartHeadless({{"sim", "sim", "audio:file=" + path + ",pitch=700"}});
  auto start = std::chrono::steady_clock::now();
  auto statusAt = [&](int ms) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
    return PortIn(0x3EE);
  };
  // The file plays from the moment the port opens, over and over.
  EXPECT_EQ(statusAt(300), 0x00);
  EXPECT_EQ(statusAt(800), 0xF0);
  EXPECT_EQ(statusAt(1400), 0x00);
  EXPECT_EQ(statusAt(2400), 0xF0);
  StopHeadless();
  unlink(path.c_str());
  rmdir(pattern);
}

}  // namespace
