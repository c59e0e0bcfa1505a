// Audio ports as the station opens them: bad options and sources are
// refused with a message naming the port; a file= port's status lines
// follow the tone in the file as it plays in real time.
#include "audio/audio_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/tone_detector.h"
#include "core/layout.h"
#include "core/ports.h"
#include "core/start_values.h"

#include "audio/cw_audio.h"
#include "platform/audio_capture.h"
#include "platform/audio_file.h"
#include "platform/platform.h"
#include "receiver/receiver.h"
#include "tests/file_fixture.h"

namespace {

TEST(AudioPort, BadOptionsAreRefused) {
  UseToneDetectorForAudioPorts();
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"audio:", "audio:: empty option (options: device=NAME, pitch=HZ, file=FILE, "
                                       "channel=left|right|mix)"},
                        Case{"audio:channel=both", "audio:channel=both: channel=both: left, right or mix"},
                        Case{"audio:channel=LEFT", "channel=LEFT: left, right or mix"},
                        Case{"audio:channel=", "option 'channel' needs a value: channel=left|right|mix"},
                        Case{"audio:channel=left,channel=right", "option 'channel' is given twice"},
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
  sim::Recording keying;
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
    return ComPort(3).StatusLines();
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

// Marks that are no whole number of the capture's blocks keep their
// length on the status lines, to a few milliseconds: the lines follow the
// audio's own timing, not the times its blocks come.
TEST(AudioPortRealTime, MarksKeepTheirLengthOnTheStatusLines) {
  UseToneDetectorForAudioPorts();
  char pattern[] = "/tmp/tonekey_port_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/marks.wav";
  const int marks[] = {60, 100, 140};
  sim::Recording keying;
  keying.Add(false, 400000000);
  keying.Add(true, 600000000);  // the squelch opens on it
  for (int ms : marks) {
    keying.Add(false, 250000000);
    keying.Add(true, int64_t{ms} * 1000000);
  }
  keying.Add(false, 600000000);
  audio::CwAudioOptions options;
  options.rate = 16000;
  options.snrDb = 30;
  audio::CwAudio source(keying, options);
  std::string error;
  ASSERT_TRUE(platform::WriteAudioFile(path, options.rate, false,
                                       [&](float* out, int count) { return source.Next(out, count); }, error))
      << error;
  StartHeadless({{"sim", "sim", "audio:file=" + path + ",pitch=700"}});
  // The status read every millisecond from between the squelch's tone
  // and the first mark, as the lines show them up to 240 ms after the
  // sound; each mark's length from the clock's times of its edges.
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1245));
  std::vector<double> lengths;
  bool on = false;
  auto rose = start;
  while (lengths.size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto now = std::chrono::steady_clock::now();
    bool tone = ComPort(3).StatusLines() == 0xF0;
    if (tone && !on) rose = now;
    if (!tone && on) lengths.push_back(std::chrono::duration<double, std::milli>(now - rose).count());
    on = tone;
  }
  StopHeadless();
  unlink(path.c_str());
  rmdir(pattern);
  ASSERT_EQ(lengths.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_NEAR(lengths[i], marks[i], 8) << "mark " << i;
}

// The readout on the INPUT window's frame for what the line reports: the
// pitch and figure, blanks for what is not known, and "no signal" for an
// input that holds nothing, whatever else the line says.
struct Reported {
  bool silent;
  int pitch, snr;
};
Reported reported;
class ReportingLine : public platform::AudioLine {
 public:
  void Process(const float*, int) override {}
  bool Tone() const override { return false; }
  int PitchHz() const override { return reported.pitch; }
  int SnrDb() const override { return reported.snr; }
  bool Silent() const override { return reported.silent; }
  void SetElementTicks(int) override {}
};
std::unique_ptr<platform::AudioLine> MakeReportingLine(int, int, std::string&) {
  return std::make_unique<ReportingLine>();
}

class AudioReadout : public StationInDirectory {
 protected:
  void TearDown() override {
    UseToneDetectorForAudioPorts();
    StationInDirectory::TearDown();
  }
};

TEST_F(AudioReadout, ShowsWhatTheLineReports) {
  std::string error;
  int left = 800;
  ASSERT_TRUE(platform::WriteAudioFile("quiet.wav", 8000, false,
                                       [&](float* out, int count) {
                                         int n = std::min(count, left);
                                         std::fill(out, out + n, 0.0f);
                                         left -= n;
                                         return n;
                                       },
                                       error))
      << error;
  platform::UseAudioLineMaker(MakeReportingLine);
  Start({"sim", "sim", "audio:file=quiet.wav"});
  SetStartValues();  // receiving on COM3
  struct Case {
    Reported line;
    const char* shown;
  };
  for (const Case& c : {Case{{false, 612, 14}, "   612 Hz 14 dB "}, Case{{false, 0, audio::NoSnr}, "  ---- Hz -- dB "},
                        Case{{false, 700, audio::NoSnr}, "   700 Hz -- dB "}, Case{{false, 700, 150}, "   700 Hz 99 dB "},
                        Case{{false, 700, -30}, "   700 Hz -9 dB "}, Case{{true, 700, 99}, "      no signal "},
                        Case{{true, 0, audio::NoSnr}, "      no signal "}}) {
    reported = c.line;
    refreshCountdown = 1;
    AudioPortTick(stationReceiver.samplePeriod);
    // Ending two columns left of the frame's top right corner.
    EXPECT_EQ(Text(62, InputArea.y1 - 1, 16), c.shown) << c.line.silent << " " << c.line.pitch << " " << c.line.snr;
  }
}

}  // namespace
