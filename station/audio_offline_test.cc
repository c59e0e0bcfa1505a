// decode --audio and make-recording --audio: audio keyed by make-recording
// decodes to its text, and broken audio files are refused with a message
// and status 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_file.h"
#include "platform/library_loader.h"
#include "platform/platform.h"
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

// A minute of noise alone after the last word writes at most one false
// character, with the pitch searched for and given, by either decoder.
TEST_F(AudioTools, NoiseAloneWritesAlmostNothing) {
  std::string file = Make("noise.wav", Lock + "TEST", {"--snr", "0", "--tail", "60000", "--seed", "5"});
  for (std::vector<std::string> args : {std::vector<std::string>{file}, {"--pitch", "700", file},
                                        {"--line-decoder", file}, {"--line-decoder", "--pitch", "700", file}}) {
    std::string copy = Copy(DecodeAudio(args));
    size_t last = copy.rfind("TEST");
    ASSERT_NE(last, std::string::npos) << "'" << copy << "'";
    EXPECT_LE(NormalizeCopy(copy.substr(last + 4)).size(), 1u) << "'" << copy << "'";
  }
}

// A file that ends on its last mark, with no silence after it: the audio
// decoder is told the input has ended, and the copy ends with that
// character, at every size of the file's last piece read.
TEST_F(AudioTools, AFileEndingOnItsLastMarkEndsTheCopyWithIt) {
  for (const char* tail : {"0", "5", "30"}) {
    const std::string file = Make("no-tail.wav", Lock + Text, {"--rate", "8000", "--snr", "20", "--tail", tail});
    EXPECT_EQ(AfterLock(Copy(DecodeAudio({file}))), ExpectedCopy(Text)) << "tail " << tail << " ms";
  }
}

// decode --audio hears through the audio decoder, which keeps its own
// speed: the station's synchro options do not touch it. --line-decoder
// runs the station's receive chain on the detector's decision, which a
// wrong MANUAL period leaves without copy. Both show the copy on the
// screen as the station does.
TEST_F(AudioTools, TheAudioDecoderOrTheLineDecoder) {
  const std::string file =
      Make("paths.wav", Lock + Text, {"--rate", "22050", "--wpm", "20", "--variation", "10", "--snr", "20"});
  const std::string expected = ExpectedCopy(Text);
  struct Case {
    std::vector<std::string> options;
    bool copies;  // the text after the lock-on groups exactly
  };
  for (const Case& c : {Case{{}, true}, Case{{"--manual", "--period", "40"}, true}, Case{{"--wordsep", "20"}, true},
                        Case{{"--line-decoder"}, true}, Case{{"--line-decoder", "--manual", "--period", "40"}, false}}) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--screen", file});
    CommandOutcome run = DecodeAudio(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string copy = AfterLock(Copy(run));
    std::string options;
    for (const std::string& o : c.options) options += o + " ";
    if (c.copies) {
      EXPECT_EQ(copy, expected) << options;
    } else {
      EXPECT_GT(Distance(copy, expected), expected.size() / 2) << options << "'" << copy << "'";
    }
    // The screen, after the copy's line: the TEXT window ends with the
    // copy, the INPUT window holds marks, the CORRECTED window the last
    // character's pattern (K: dash, dot, dash).
    std::vector<std::string> rows;
    for (size_t at = run.out.find('\n') + 1, end; at < run.out.size(); at = end + 1) {
      end = run.out.find('\n', at);
      rows.push_back(run.out.substr(at, end - at));
    }
    ASSERT_EQ(rows.size(), 25u) << options;
    std::string text;
    for (int row = 9; row <= 16; row++) text += rows[static_cast<size_t>(row)] + "\n";
    if (c.copies) {
      EXPECT_NE(text.find("PSE K"), std::string::npos) << options << "\n" << text;
    }
    EXPECT_NE((rows[1] + rows[2]).find("\u25A0"), std::string::npos) << options << ": no marks in INPUT";
    if (c.copies) {
      EXPECT_NE((rows[5] + rows[6]).find("\u2580\u2580\u2580 \u2580 \u2580\u2580\u2580"), std::string::npos)
          << options << ": no K in CORRECTED\n" << rows[5] << "\n" << rows[6];
    }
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

// 16-bit samples read as libsndfile scales them, by 1 / 32768, from one
// channel and (through the mix of two alike) from two.
TEST_F(AudioTools, SixteenBitSamplesReadAsTheyAre) {
  const int16_t samples[] = {-32768, -12345, -1, 0, 1, 255, 12345, 32767};
  constexpr int Count = sizeof samples / sizeof samples[0];
  auto wav = [&](int channels) {
    const uint32_t data = Count * 2 * static_cast<uint32_t>(channels);
    std::string header("RIFF....WAVEfmt \x10\0\0\0\x01\0.\0\x40\x1f\0\0....\0\0\x10\0data....", 44);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; i++) header[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put32(4, 36 + data);
    header[22] = static_cast<char>(channels);
    put32(28, 8000 * 2 * static_cast<uint32_t>(channels));
    header[32] = static_cast<char>(2 * channels);
    put32(40, data);
    std::string body;
    for (int16_t v : samples)
      for (int c = 0; c < channels; c++) body.append(reinterpret_cast<const char*>(&v), 2);
    const std::string file = Path("sixteen" + std::to_string(channels) + ".wav");
    std::ofstream(file, std::ios::binary) << header << body;
    return file;
  };
  for (int channels : {1, 2}) {
    platform::AudioFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(wav(channels), error)) << error;
    float got[Count + 4] = {};
    ASSERT_EQ(reader.Read(got, Count + 4), Count) << channels << " channels";
    for (int i = 0; i < Count; i++)
      EXPECT_EQ(got[i], static_cast<float>(samples[i]) / 32768) << channels << " channels, sample " << i;
  }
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

// libsndfile's writing functions, for files the station does not write:
// FLAC, and anything written to a pipe.
struct SndfileWriter {
  decltype(&sf_open_fd) openFd = nullptr;
  decltype(&sf_writef_float) writeFloat = nullptr;
  decltype(&sf_close) close = nullptr;
};
const SndfileWriter& Writer() {
  static SndfileWriter writer;
  static std::string error;
  static bool loaded = platform::LoadLibrary("libsndfile.so.1",
                                             {platform::Want("sf_open_fd", writer.openFd),
                                              platform::Want("sf_writef_float", writer.writeFloat),
                                              platform::Want("sf_close", writer.close)},
                                             error);
  EXPECT_TRUE(loaded) << error;
  return writer;
}

// All of file's bytes.
std::string Contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The mono samples of an audio file, read to its end.
std::vector<float> Samples(const std::string& file) {
  platform::AudioFileReader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(file, error)) << error;
  std::vector<float> all(4096);
  size_t at = 0;
  while (int n = reader.Read(all.data() + at, 4096)) {
    at += static_cast<size_t>(n);
    all.resize(at + 4096);
  }
  all.resize(at);
  return all;
}

// samples at 8000 Hz as a 16-bit FLAC (or another format), through fd: a
// file's, or a pipe's when toPipe, where libsndfile cannot go back to give
// the length.
std::string Flac(const std::vector<float>& samples, bool toPipe, const std::string& path,
                 int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16) {
  const SndfileWriter& sndfile = Writer();
  int ends[2] = {-1, -1};
  std::string piped;
  std::thread drain;
  int fd;
  if (toPipe) {
    EXPECT_EQ(pipe(ends), 0);
    drain = std::thread([&] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(ends[0], buffer, sizeof buffer)) > 0) piped.append(buffer, static_cast<size_t>(n));
      close(ends[0]);
    });
    fd = ends[1];
  } else {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  }
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sndfile.openFd(fd, SFM_WRITE, &info, SF_TRUE);
  EXPECT_NE(file, nullptr);
  if (file) {
    EXPECT_EQ(sndfile.writeFloat(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sndfile.close(file);
  }
  if (toPipe) {
    drain.join();
    std::ofstream(path, std::ios::binary) << piped;
  }
  return path;
}

// A FLAC's header with its length (36 bits of its stream information)
// set to frames.
std::string WithFlacLength(std::string flac, uint64_t frames) {
  EXPECT_EQ(flac.substr(0, 4), "fLaC");
  uint64_t packed = 0;
  for (int i = 0; i < 8; i++) packed = packed << 8 | static_cast<uint8_t>(flac[18 + static_cast<size_t>(i)]);
  packed = (packed & ~((uint64_t{1} << 36) - 1)) | frames;
  for (int i = 7; i >= 0; i--, packed >>= 8) flac[18 + static_cast<size_t>(i)] = static_cast<char>(packed & 0xff);
  return flac;
}

// contents written into a FIFO at path by a thread of its own, for as long
// as the reader takes it; the thread is joined by the returned object.
class FifoFeed {
 public:
  FifoFeed(const std::string& path, std::string contents) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader that stops early ends the writing, not the test.
    signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this, path, contents = std::move(contents)] {
      // Waiting for the reader only while it may come.
      int fd = -1;
      while (fd < 0 && !stop_.load()) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) usleep(2000);
      }
      if (fd < 0) return;
      fcntl(fd, F_SETFL, 0);
      for (size_t at = 0; at < contents.size();) {
        ssize_t n = write(fd, contents.data() + at, contents.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ~FifoFeed() {
    stop_.store(true);
    writer_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// A header that leaves the length open (a FLAC or WAV written to a pipe)
// or claims more than the file holds: the file is read, and decoded, to
// its real end and no further, from a plain file and from a pipe. The
// ticks run are those of the audio really there.
TEST_F(AudioTools, LengthIsWhatTheFileHolds) {
  std::string honest = Make("honest.wav", "VVV TEST", {"--rate", "8000", "--snr", "20", "--tail", "300"});
  const std::vector<float> samples = Samples(honest);
  // Longer than the part of a pipe kept for its header.
  ASSERT_GT(samples.size() * 2, size_t{64 * 1024});
  const uint64_t realTicks =
      samples.size() * static_cast<uint64_t>(TimerClock) / (uint64_t{8000} * static_cast<uint64_t>(TimerDivisor));
  const std::string wav = Contents(honest);
  ASSERT_EQ(wav.substr(36, 4), "data");
  std::string openWav = wav;
  openWav.replace(4, 4, "\xff\xff\xff\xff");
  openWav.replace(40, 4, "\xff\xff\xff\xff");
  const std::string flac = Contents(Flac(samples, false, Path("file.flac")));
  const std::string pipedFlac = Contents(Flac(samples, true, Path("piped.flac")));
  auto write = [&](const std::string& name, const std::string& contents) {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  };
  struct Case {
    std::string name, contents;
    bool viaFifo;
  };
  const std::vector<Case> cases = {
      {"honest.wav", wav, false},
      {"open.wav", openWav, false},
      {"piped.flac", pipedFlac, false},
      {"claims-2^36.flac", WithFlacLength(flac, (uint64_t{1} << 36) - 1), false},
      {"claims-ten-times.flac", WithFlacLength(flac, samples.size() * 10), false},
      {"fifo.wav", wav, true},
      {"open-fifo.wav", openWav, true},
      {"fifo.flac", flac, true},
      {"piped-fifo.flac", pipedFlac, true},
      // Its length left open in the header; worked out from a pipe's, it
      // would be the largest there is.
      {"piped-fifo.au", Contents(Flac(samples, true, Path("piped.au"), SF_FORMAT_AU | SF_FORMAT_PCM_16)), true},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    std::vector<float> got;
    {
      // The reader goes first, so that a writer it leaves half way ends.
      std::unique_ptr<FifoFeed> feed;
      platform::AudioFileReader reader;
      std::string error;
      if (c.viaFifo)
        feed = std::make_unique<FifoFeed>(path, c.contents);
      else
        write(c.name, c.contents);
      ASSERT_TRUE(reader.Open(path, error, platform::AudioChannel::Mix, true)) << error;
      EXPECT_EQ(reader.Seekable(), !c.viaFifo) << c.name;
      float block[1000];
      while (int n = reader.Read(block, 1000)) got.insert(got.end(), block, block + n);
    }
    EXPECT_EQ(got.size(), samples.size()) << c.name;
    for (size_t i = 0; i < std::min(got.size(), samples.size()); i++)
      if (std::fabs(got[i] - samples[i]) > 1e-4f) {
        ADD_FAILURE() << c.name << ": frame " << i << " reads " << got[i] << ", not " << samples[i];
        break;
      }
    for (std::vector<std::string> pitch : {std::vector<std::string>{}, {"--pitch", "700"}}) {
      if (c.viaFifo) {
        unlink(path.c_str());
      }
      std::unique_ptr<FifoFeed> feed;
      if (c.viaFifo) feed = std::make_unique<FifoFeed>(path, c.contents);
      pitch.push_back(path);
      // The audio decoder's copy; then the line decoder's, whose ticks
      // are those of the audio there (the tick count starts again at each
      // decode).
      for (bool lineDecoder : {false, true}) {
        std::vector<std::string> args = pitch;
        if (lineDecoder) args.insert(args.begin(), "--line-decoder");
        std::unique_ptr<FifoFeed> again;
        if (c.viaFifo && lineDecoder) {
          unlink(path.c_str());
          again = std::make_unique<FifoFeed>(path, c.contents);
        }
        CommandOutcome run = DecodeAudio(args);
        const std::string what = c.name + (pitch.size() > 1 ? " with --pitch" : "") + (lineDecoder ? ", line decoder" : "");
        if (lineDecoder) {
          EXPECT_EQ(TickNumber(), realTicks) << what;
        }
        EXPECT_EQ(AfterLock(Copy(run)), "TEST") << what << ": " << run.err;
      }
    }
    unlink(path.c_str());
  }
}

// A scrap libmpg123 takes for MPEG audio, found by fuzzing.
const std::string MpegScrap(
    "\xff\xff\x00\x41\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x65\x3e\xff\xff\x00\x5b",
    28);

// Through a pipe a file reads as it does from the disk: where libsndfile
// looks for chunks after the audio, as it does in a file, it finds the
// pipe cannot go there, and whatever the audio's first bytes look like
// (here the start of another data chunk), none of it is taken for a
// header; a short pipe, whose end is known, is read from its end as a file
// is (libmpg123 looks there for a tag).
TEST_F(AudioTools, PipeReadsAsTheFile) {
  std::string wav = Contents(Make("long.wav", "VVV TEST", {"--rate", "8000", "--snr", "20"}));
  ASSERT_GT(wav.size(), size_t{100000});
  ASSERT_EQ(wav.substr(36, 4), "data");
  wav.replace(44, 8, std::string("data\x08\0\0\0", 8));
  for (const auto& [name, contents] : {std::pair<std::string, std::string>{"marked.wav", wav}, {"scrap.mp3", MpegScrap}}) {
    std::ofstream(Path(name), std::ios::binary) << contents;
    const std::vector<float> fromFile = Samples(Path(name));
    EXPECT_GT(fromFile.size(), 0u) << name;
    std::vector<float> fromPipe;
    {
      FifoFeed feed(Path(name + ".fifo"), contents);
      platform::AudioFileReader reader;
      std::string error;
      ASSERT_TRUE(reader.Open(Path(name + ".fifo"), error, platform::AudioChannel::Mix, true)) << error;
      float block[1000];
      while (int n = reader.Read(block, 1000)) fromPipe.insert(fromPipe.end(), block, block + n);
    }
    EXPECT_EQ(fromPipe, fromFile) << name;
  }
}

// A FLAC with a frame that cannot be decoded reads up to it (or past it), and alike
// again from its start: the pitch search reads it twice, and the
// decode with the pitch searched for copies what the one with the pitch
// given does.
TEST_F(AudioTools, DamagedFlacReadsAlikeTwice) {
  std::string honest = Make("damaged.wav", "VVV TEST", {"--rate", "8000", "--snr", "20", "--tail", "300"});
  std::string flac = Contents(Flac(Samples(honest), false, Path("whole.flac")));
  // A frame halfway through is damaged just after its start (its sync
  // code).
  const size_t middle = flac.find("\xff\xf8", flac.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  ASSERT_LT(middle + 40, flac.size());
  flac.replace(middle + 8, 32, std::string(32, '\0'));
  const std::string file = Path("damaged.flac");
  std::ofstream(file, std::ios::binary) << flac;
  platform::AudioFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(file, error)) << error;
  std::vector<float> first, second;
  for (std::vector<float>* pass : {&first, &second}) {
    float block[1000];
    while (int n = reader.Read(block, 1000)) pass->insert(pass->end(), block, block + n);
    if (pass == &first) {
      ASSERT_TRUE(reader.Rewind());
    }
  }
  EXPECT_GT(first.size(), 0u);
  EXPECT_EQ(second, first);
  const std::string given = Copy(DecodeAudio({"--pitch", "700", file}));
  EXPECT_NE(given, "");
  EXPECT_EQ(Copy(DecodeAudio({file})), given);
}

// The MPEG scrap: after libmpg123 has resynchronised, sent back to the
// start it read otherwise; it reads alike again.
TEST_F(AudioTools, DamagedMpegReadsAlikeTwice) {
  const std::string file = Path("scrap.mp3");
  std::ofstream(file, std::ios::binary) << MpegScrap;
  platform::AudioFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(file, error)) << error;
  std::vector<float> first, second;
  for (std::vector<float>* pass : {&first, &second}) {
    float block[1000];
    while (int n = reader.Read(block, 1000)) pass->insert(pass->end(), block, block + n);
    if (pass == &first) {
      ASSERT_TRUE(reader.Rewind());
    }
  }
  EXPECT_GT(first.size(), 0u);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_EQ(second, first);
}

// What a pipe cannot give is refused, saying why, with nothing decoded and
// the writer not left waiting: a header that does not fit in the part of
// the pipe kept for reading it again (a WAV with a large chunk before its
// audio, which reads from a file), and a WAV or FLAC that ends before its
// header said, found out at its end.
TEST_F(AudioTools, WhatAPipeCannotGiveIsRefused) {
  std::vector<float> tone(8000, 0.25f);
  const std::string flac = Contents(Flac(tone, false, Path("tone.flac")));
  const std::string wav = Contents(Make("cut.wav", "VVV TEST", {"--rate", "8000", "--snr", "20"}));
  // A chunk of 100 kB ahead of the format chunk, as an editor may leave
  // one for notes or padding.
  ASSERT_EQ(wav.substr(12, 4), "fmt ");
  std::string padded = wav;
  const uint32_t junk = 100000;
  std::string chunk = "JUNK" + std::string(4, '\0') + std::string(junk, '\0');
  for (int i = 0; i < 4; i++) chunk[4 + static_cast<size_t>(i)] = static_cast<char>(junk >> (8 * i) & 0xff);
  padded.insert(12, chunk);
  const uint32_t riff = static_cast<uint32_t>(padded.size() - 8);
  for (int i = 0; i < 4; i++) padded[4 + static_cast<size_t>(i)] = static_cast<char>(riff >> (8 * i) & 0xff);
  std::ofstream(Path("padded.wav"), std::ios::binary) << padded;
  EXPECT_EQ(AfterLock(Copy(DecodeAudio({Path("padded.wav")}))), "TEST");
  struct Case {
    std::string name, contents, message;
  };
  for (const Case& c : {Case{"padded.fifo", padded,
                             "padded.fifo: cannot be read from a pipe (Error in WAV file. No 'data' chunk marker.); "
                             "save it to a file first"},
                        Case{"claims-more.fifo", WithFlacLength(flac, tone.size() * 3),
                             "claims-more.fifo: is cut short: its header promises more audio than it holds"},
                        Case{"empty.fifo", "", "empty.fifo: is empty"},
                        Case{"cut.fifo", wav.substr(0, wav.size() * 2 / 3),
                             "cut.fifo: is cut short: its header promises more audio than it holds"},
                        Case{"header.fifo", wav.substr(0, 44),
                             "header.fifo: is cut short: its header promises more audio than it holds"}}) {
    FifoFeed feed(Path(c.name), c.contents);
    CommandOutcome run = DecodeAudio({"--screen", Path(c.name)});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

// Audio is written only to a plain file or a new name: a FIFO (or a
// device) is refused before it is opened and nothing reaches it. The FIFO
// is held open at both ends here, so that a writer wrongly opening it
// neither waits nor is lost unseen.
TEST_F(AudioTools, AudioIsWrittenOnlyToAPlainFile) {
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  std::atomic<bool> done{false};
  size_t reached = 0;
  std::thread drain([&] {
    char buffer[4096];
    while (!done.load()) {
      pollfd in{held, POLLIN, 0};
      if (poll(&in, 1, 50) > 0) {
        ssize_t n = read(held, buffer, sizeof buffer);
        if (n > 0) reached += static_cast<size_t>(n);
      }
    }
  });
  struct Case {
    std::string path, message;
  };
  for (const Case& c : {Case{fifo, fifo + ": is a FIFO, not a plain file; nothing was written"},
                        Case{"/dev/null", "/dev/null: is a character device, not a plain file; nothing was written"},
                        Case{dir_, dir_ + ": is a directory, not a plain file; nothing was written"}}) {
    CommandOutcome run = MakeRecording({"--audio", c.path, "--text", "E"});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_EQ(run.err, "tonekey: " + c.message + "\n");
  }
  done.store(true);
  drain.join();
  close(held);
  EXPECT_EQ(reached, 0u);
  // A file written before is written afresh, not added to.
  std::string file = Make("again.wav", "E", {"--rate", "8000"});
  const size_t once = Contents(file).size();
  Make("again.wav", "E", {"--rate", "8000"});
  EXPECT_EQ(Contents(file).size(), once);
  EXPECT_EQ(Samples(file).size() * 2 + 44, once);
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

// A station heard only after a long while of noise is copied from its
// first character: the look-ahead for the pitch goes on until it finds one,
// from a file and from a pipe alike.
TEST_F(AudioTools, StationHeardLateIsCopiedFromItsStart) {
  for (const char* rate : {"8000", "22050"}) {
    const std::string file =
        Make("late.wav", Text, {"--rate", rate, "--snr", "10", "--lead", "12000", "--variation", "10"});
    EXPECT_EQ(Copy(DecodeAudio({file})), ExpectedCopy(Text)) << rate << " Hz";
    const std::string fifo = Path("late.fifo");
    {
      FifoFeed feed(fifo, Contents(file));
      EXPECT_EQ(Copy(DecodeAudio({fifo})), ExpectedCopy(Text)) << rate << " Hz, through a pipe";
    }
    unlink(fifo.c_str());
  }
}

}  // namespace
