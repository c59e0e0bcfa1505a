// decode --audio and make-recording --audio: audio keyed by make-recording
// decodes to its text, and broken audio files are refused with a message
// and status 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio_file.h"
#include "station/offline.h"
#include "tests/offline_commands.h"

namespace {

// Edit distance between a and b over their characters.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

class AudioTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey_audio_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Keys text into a WAV file with make-recording; returns its path.
  std::string Make(const std::string& name, const std::string& text, std::vector<std::string> options) {
    std::vector<std::string> args = {"tonekey", "make-recording", "--audio", Path(name), "--text", text};
    args.insert(args.end(), options.begin(), options.end());
    CommandOutcome made = RunCommand(MakeRecordingMain, args);
    EXPECT_EQ(made.status, 0) << made.err;
    return Path(name);
  }
  static CommandOutcome DecodeAudio(std::vector<std::string> args) {
    args.insert(args.begin(), "--audio");
    return Decode(args);
  }
  static std::string Copy(const CommandOutcome& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    return NormalizeCopy(run.out.substr(0, run.out.find('\n')));
  }
  std::string dir_;
};

// The synchro locks on during the first groups, as it does on a recording.
const std::string Lock = "VVV VVV ";
const char* const Text = "CQ CQ DE QX9ZZ QX9ZZ PSE K";

// The copy after the lock-on groups: what follows their last V.
std::string AfterLock(const std::string& copy) {
  size_t v = copy.rfind('V');
  return v == std::string::npos ? copy : NormalizeCopy(copy.substr(v + 1));
}

// With little noise the copy is exact, at every rate, pitch and speed
// tried, with the pitch given and found.
TEST_F(AudioTools, HighSnrCopiesExactly) {
  struct Case {
    const char* rate;
    const char* pitch;
    const char* wpm;
    bool givePitch;
  };
  for (const Case& c : {Case{"8000", "700", "20", true}, Case{"8000", "450", "15", false},
                        Case{"22050", "1100", "25", false}, Case{"48000", "612", "30", true},
                        Case{"44100", "900", "18", false}}) {
    std::string file = Make("high.wav", Lock + Text, {"--rate", c.rate, "--pitch", c.pitch, "--wpm", c.wpm, "--variation",
                                               "10", "--snr", "20"});
    std::vector<std::string> args = {file};
    if (c.givePitch) args = {"--pitch", c.pitch, file};
    EXPECT_EQ(AfterLock(Copy(DecodeAudio(args))), ExpectedCopy(Text))
        << c.rate << " Hz, pitch " << c.pitch << (c.givePitch ? " given" : " found") << ", " << c.wpm << " wpm";
  }
}

// At 0 dB in 2500 Hz, with fading or a second station, a few characters in
// a hundred may be wrong, no more.
TEST_F(AudioTools, MiddleSnrErrorIsBounded) {
  std::string text = Lock + Text + " UR RST 579 NAME IS JOHN QTH NEAR PARIS HW";
  std::string expected = ExpectedCopy(text);
  for (std::vector<std::string> options : {std::vector<std::string>{"--snr", "0"},
                                           {"--snr", "6", "--qsb", "0.5"},
                                           {"--snr", "10", "--qrm", "6"}}) {
    options.insert(options.end(), {"--rate", "22050", "--wpm", "20", "--variation", "10", "--seed", "3"});
    std::string copy = Copy(DecodeAudio({Make("middle.wav", text, options)}));
    double errors = double(Distance(copy, expected)) / double(expected.size());
    EXPECT_LE(errors, 0.05) << options[0] << " " << options[1] << ": '" << copy << "'";
  }
}

// A minute of noise alone after a last letter writes at most one false
// character, with the pitch searched for and given.
TEST_F(AudioTools, NoiseAloneWritesAlmostNothing) {
  std::string file = Make("noise.wav", "T", {"--snr", "0", "--tail", "60000", "--seed", "5"});
  for (std::vector<std::string> args : {std::vector<std::string>{file}, {"--pitch", "700", file}}) {
    std::string copy = Copy(DecodeAudio(args));
    EXPECT_EQ(copy.substr(0, 1), "T");
    EXPECT_LE(copy.size(), 3u) << "'" << copy << "'";
  }
}

// Strong noise is made without clipping: the tone is made quieter so
// that the noise's peaks stay within full scale.
TEST_F(AudioTools, NoisyAudioIsNotClipped) {
  for (const char* snr : {"-9", "0", "20"}) {
    std::string file = Make("loud.wav", "VVV", {"--snr", snr, "--rate", "22050"});
    platform::AudioFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(file, error)) << error;
    std::vector<float> block(4096);
    int64_t total = 0, clipped = 0;
    while (int n = reader.Read(block.data(), 4096)) {
      total += n;
      clipped += std::count_if(block.begin(), block.begin() + n, [](float x) { return std::fabs(x) >= 0.999f; });
    }
    EXPECT_LT(clipped * 10000, total) << snr << " dB: " << clipped << " of " << total << " samples at full scale";
  }
}

// A file of float samples reads within full scale: beyond it clipped,
// NaN and infinity as silence.
TEST_F(AudioTools, FloatSamplesReadWithinFullScale) {
  const float samples[] = {0.5f, -1.0f, 3.0f, -7.5f, NAN, INFINITY, -INFINITY, 0.25f};
  const float expected[] = {0.5f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.25f};
  std::string header("RIFF\x44\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x20\0data\x20\0\0\0", 44);
  std::string file = Path("float.wav");
  std::ofstream(file, std::ios::binary) << header << std::string(reinterpret_cast<const char*>(samples), sizeof samples);
  platform::AudioFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(file, error)) << error;
  float got[16] = {};
  ASSERT_EQ(reader.Read(got, 16), 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], expected[i]) << "sample " << i;
}

// Each broken file: status 2 and one line naming the file and what is wrong.
TEST_F(AudioTools, BrokenFilesAreRefused) {
  std::string good = Make("good.wav", "TEST", {"--rate", "8000"});
  std::ifstream in(good, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  auto write = [&](const std::string& name, const std::string& contents) {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  };
  auto rated = [&](const std::string& name, int rate, int frames = 4000) {
    std::string error;
    EXPECT_TRUE(platform::WriteAudioFile(Path(name), rate, false,
                                         [n = frames](float* out, int count) mutable {
                                           int k = std::min(n, count);
                                           std::fill(out, out + k, 0.1f);
                                           n -= k;
                                           return k;
                                         },
                                         error))
        << error;
    return Path(name);
  };
  std::string unsupported = wav;
  unsupported[20] = 0x34;  // an unknown codec in the format chunk
  unsupported[21] = 0x12;
  struct Case {
    std::string path, message;
  };
  std::vector<Case> cases = {
      {Path("missing.wav"), "missing.wav: cannot open: No such file or directory"},
      {Path("\x1b[2J.wav"), "\\x1B[2J.wav: cannot open: No such file or directory"},
      {dir_, ": is a directory, not an audio file"},
      {write("empty.wav", ""), "empty.wav: is empty"},
      {write("cut.wav", wav.substr(0, wav.size() / 3)), "cut.wav: is cut short"},
      {write("header.wav", wav.substr(0, 44)), "header.wav: is cut short"},
      {rated("none.wav", 8000, 0), "none.wav: holds no audio"},
      {write("text.wav", "+60 -60 +180 -60\n"), "text.wav: not an audio file that can be read"},
      {write("codec.wav", unsupported), "codec.wav: not an audio file that can be read"},
      {rated("slow.wav", 4000), "slow.wav: sample rate 4000 Hz is out of range (8000..192000)"},
      {rated("fast.wav", 384000), "fast.wav: sample rate 384000 Hz is out of range (8000..192000)"},
  };
  for (const Case& c : cases) {
    CommandOutcome run = DecodeAudio({c.path});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.path << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A stereo file heard through --channel: the signal on the right channel
// only (the left digitally silent), and in both channels in antiphase,
// which cancel when mixed. A mono file is heard whatever is chosen.
TEST_F(AudioTools, ChannelOfAStereoFile) {
  std::string mono = Make("mono.wav", Lock + Text, {"--rate", "8000", "--snr", "20"});
  // The mono file's samples as a stereo file's frames, left and right.
  auto stereo = [&](const std::string& name, float left, float right) {
    platform::AudioFileReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(mono, error)) << error;
    float block[2048];
    EXPECT_TRUE(platform::WriteAudioFile(Path(name), 8000, false,
                                         [&](float* out, int count) {
                                           int n = reader.Read(block, std::min(count / 2, 2048));
                                           for (int i = 0; i < n; i++) {
                                             out[2 * i] = left * block[i];
                                             out[2 * i + 1] = right * block[i];
                                           }
                                           return 2 * n;
                                         },
                                         error, 2))
        << error;
    return Path(name);
  };
  const std::string rightOnly = stereo("right.wav", 0, 1), antiphase = stereo("antiphase.wav", 1, -1);
  struct Case {
    std::string file;
    std::vector<std::string> channel;
    bool decodes;
  };
  for (const Case& c : {Case{rightOnly, {}, true}, Case{rightOnly, {"--channel", "mix"}, true},
                        Case{rightOnly, {"--channel", "right"}, true}, Case{rightOnly, {"--channel", "left"}, false},
                        Case{antiphase, {}, false}, Case{antiphase, {"--channel", "left"}, true},
                        Case{antiphase, {"--channel", "right"}, true}, Case{mono, {"--channel", "right"}, true},
                        Case{mono, {"--channel", "left"}, true}}) {
    std::vector<std::string> args = c.channel;
    args.push_back(c.file);
    std::string copy = Copy(DecodeAudio(args));
    std::string shown = c.file + (c.channel.empty() ? "" : " " + c.channel[1]);
    if (c.decodes)
      EXPECT_EQ(AfterLock(copy), ExpectedCopy(Text)) << shown;
    else
      EXPECT_EQ(copy, "") << shown;
  }
}

TEST_F(AudioTools, BadOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {Case{{"tonekey", "decode", "--audio", "--pitch", "200", "x.wav"}, "--pitch takes"},
                        Case{{"tonekey", "decode", "--pitch", "700", "x.txt"}, "--pitch applies to --audio"},
                        Case{{"tonekey", "decode", "--audio", "--channel", "both", "x.wav"},
                             "--channel takes left, right or mix, not 'both'"},
                        Case{{"tonekey", "decode", "--audio", "x.wav", "--channel"}, "--channel needs left, right or mix"},
                        Case{{"tonekey", "decode", "--channel", "left", "x.txt"}, "--channel applies to --audio"},
                        Case{{"tonekey", "make-recording", "--audio", "x.wav", "--text", "E", "--rate", "4000"},
                             "is not a valid value for --rate"},
                        Case{{"tonekey", "make-recording", "--audio", "x.wav", "--text", "E", "--qsb", "2"},
                             "is not a valid value for --qsb"}}) {
    CommandOutcome run = RunCommand(c.args[1] == "decode" ? DecodeMain : MakeRecordingMain, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
