#include "receiver/audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "receiver/decoder.h"
#include "receiver/synchro.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"

namespace {

// What the decoder told, in order, and the copy as text.
struct Told final : ReceiveEvents {
  struct Character {
    std::vector<uint8_t> pattern;
    CorrectedText line;
    MorseCode code = 0;
    std::string text;
    int marksSampled = 0;  // mark samples shown since the character before
  };
  std::string copy;
  std::string order;  // 'p' pattern, 'c' character, 'w' word gap, 's' speed
  std::vector<Character> characters;
  std::vector<SpeedChange> speeds;
  int markSamples = 0, spaceSamples = 0, pendingMarks = 0;
  std::vector<int> markRuns;  // mark samples of each mark, in order
  int run = 0;

  void Sampled(bool mark, bool shown) override {
    if (mark) {
      markSamples++;
      if (shown) pendingMarks++;
      run++;
    } else {
      spaceSamples++;
      if (run > 0) markRuns.push_back(run);
      run = 0;
    }
  }
  void PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) override {
    order += 'p';
    Character c;
    c.pattern.assign(pattern + 1, pattern + 1 + count);
    c.line = line;
    c.marksSampled = pendingMarks;
    pendingMarks = 0;
    characters.push_back(c);
  }
  void CharacterDecoded(MorseCode code, const BoundedText<3>& text) override {
    order += 'c';
    std::string t(reinterpret_cast<const char*>(text.chars), text.length);
    copy += t;
    if (!characters.empty()) {
      characters.back().code = code;
      characters.back().text = t;
    }
  }
  void WordGap() override {
    order += 'w';
    copy += ' ';
  }
  void SpeedChanged(const SpeedChange& change) override {
    order += 's';
    speeds.push_back(change);
  }
};

// Complex blocks of 1 ms as the tone detector hands them: a tone of
// amplitude `amplitude` a block (times fade(t) at t seconds) where the
// recording keys, turning at offsetHz, in complex Gaussian noise of power
// `noise` a block.
struct Channel {
  double amplitude = 1;
  double noise = 0;
  double offsetHz = 0;
  std::function<double(double)> fade;
  // The source's own level at t seconds, over tone and noise alike (0 for
  // a muted or lost source, which hands exact zeros).
  std::function<double(double)> gain;
  uint32_t seed = 1;
};

std::vector<AudioBlock> Blocks(const sim::Recording& keying, const Channel& channel) {
  std::vector<AudioBlock> blocks;
  std::mt19937 random(channel.seed);
  std::normal_distribution<double> gauss(0, std::sqrt(channel.noise / 2));
  const int64_t blockNs = 1000000;
  int64_t total = keying.LengthNanoseconds();
  std::vector<double> on(static_cast<size_t>(total / blockNs + 1), 0.0);
  int64_t at = 0;
  for (size_t i = 0; i < keying.SegmentCount(); i++) {
    sim::Segment s = keying.SegmentAt(i);
    if (s.tone)
      for (int64_t ns = at; ns < at + s.nanoseconds;) {
        int64_t block = ns / blockNs, end = std::min((block + 1) * blockNs, at + s.nanoseconds);
        on[static_cast<size_t>(block)] += static_cast<double>(end - ns) / blockNs;
        ns = end;
      }
    at += s.nanoseconds;
  }
  double phase = 0.3;
  for (size_t k = 0; k < on.size(); k++) {
    double t = static_cast<double>(k) / 1000;
    double a = channel.amplitude * on[k] * (channel.fade ? channel.fade(t) : 1.0);
    std::complex<double> v = std::polar(a, phase);
    phase += 2 * M_PI * channel.offsetHz / 1000;
    if (channel.noise > 0) v += std::complex<double>(gauss(random), gauss(random));
    if (channel.gain) v *= channel.gain(t);
    blocks.push_back(AudioBlock{static_cast<float>(v.real()), static_cast<float>(v.imag()), false});
  }
  return blocks;
}

// Text keyed at wpm after a preamble the decoder may take to find the
// speed, with silence before and after.
sim::Recording Keyed(const std::string& text, double wpm, double variation = 0, uint32_t seed = 5) {
  sim::CwGenerator generator(seed);
  sim::CwKeying keying;
  keying.wpm = wpm;
  keying.variationPercent = variation;
  sim::Recording out;
  std::string error;
  generator.Silence(600, out);
  EXPECT_TRUE(generator.Key("VVV VVV " + text, keying, out, error)) << error;
  generator.Silence(1500, out);
  return out;
}

Told Decode(const std::vector<AudioBlock>& blocks, bool finish = true) {
  AudioDecoder decoder;
  decoder.Start(0.001);
  Told told;
  EXPECT_TRUE(decoder.Listen(&told));
  // In uneven pieces, as a capture hands them.
  for (size_t i = 0; i < blocks.size();) {
    int n = static_cast<int>(std::min<size_t>(1 + i % 37, blocks.size() - i));
    decoder.Feed(blocks.data() + i, n);
    i += static_cast<size_t>(n);
  }
  if (finish) decoder.Finish();
  return told;
}

// The copy after the preamble, without blanks at its ends.
std::string AfterPreamble(const std::string& copy) {
  size_t at = copy.rfind("VVV");
  std::string rest = at == std::string::npos ? copy : copy.substr(at + 3);
  size_t first = rest.find_first_not_of(' '), last = rest.find_last_not_of(' ');
  return first == std::string::npos ? "" : rest.substr(first, last - first + 1);
}

}  // namespace

// Speeds, timing, noise, fades and a pitch a little off, each copied whole.
TEST(AudioDecoder, CopiesTextThroughNoiseFadesAndHandTiming) {
  struct Row {
    const char* name;
    double wpm, variation;
    double snrDb;  // a block's tone power over the noise's
    double offsetHz;
    bool fade;
  };
  const Row rows[] = {
      {"clean, 20 WPM", 20, 0, 99, 0, false},
      {"15 WPM in noise", 15, 10, 0, 0, false},
      {"35 WPM in noise", 35, 10, 0, 0, false},
      {"weak, 20 WPM", 20, 10, -2, 0, false},
      {"hand timing 25 %", 20, 25, 3, 0, false},
      {"pitch 4 Hz off", 25, 10, 0, 4, false},
      {"a fade of 20 dB within a second", 20, 10, 20, 0, true},
  };
  const std::string text = "CQ DE QX2ABC QX2ABC K QTH OSLO 599";
  for (const Row& r : rows) {
    Channel channel;
    channel.noise = r.snrDb > 90 ? 0 : std::pow(10, -r.snrDb / 10);
    channel.offsetHz = r.offsetHz;
    if (r.fade)
      // Down 20 dB over a second from 5 s in, held, and back over a second.
      channel.fade = [](double t) {
        double depth = t < 5 ? 0 : t < 6 ? t - 5 : t < 7 ? 1 : t < 8 ? 8 - t : 0;
        return std::pow(10, -depth);
      };
    Told told = Decode(Blocks(Keyed(text, r.wpm, r.variation), channel));
    EXPECT_EQ(AfterPreamble(told.copy), text) << r.name << ": " << told.copy;
  }
}

// Noise alone, at any level, and a signal so weak it cannot be read, tell
// nothing.
TEST(AudioDecoder, NoiseAloneTellsNothing) {
  struct Row {
    double noise;
    double amplitude;  // of a keyed signal under it, 0 for none
  };
  const Row rows[] = {{1e-6, 0}, {1, 0}, {1e4, 0}, {1, 0.12}};
  for (const Row& r : rows) {
    Channel channel;
    channel.noise = r.noise;
    channel.amplitude = r.amplitude;
    channel.seed = 11;
    sim::Recording keying = r.amplitude > 0 ? Keyed("CQ CQ DE QX2ABC QX2ABC K", 20) : sim::Recording{};
    if (r.amplitude == 0) keying.Add(false, 40'000'000'000);
    Told told = Decode(Blocks(keying, channel));
    EXPECT_EQ(told.copy, "") << "noise " << r.noise << " amplitude " << r.amplitude;
    EXPECT_TRUE(told.characters.empty());
  }
}

// The source goes silent (exact zeros) or 40 dB down for five seconds
// between two overs: nothing is read from it, and the second over is
// copied whole after it, as after five seconds of noise (the end of the
// first over and the start of the second each tell a word gap).
TEST(AudioDecoder, SilenceOrAFloorFarDownTellsNothing) {
  struct Row {
    const char* name;
    double gain;  // of the source while it is down
  };
  const Row rows[] = {{"noise", 1}, {"digital silence", 0}, {"40 dB down", 0.01}};
  const std::string text = "CQ DE QX2ABC QX2ABC K";
  sim::CwGenerator generator(4);
  sim::CwKeying keying;
  keying.wpm = 20;
  keying.variationPercent = 10;
  sim::Recording rec;
  std::string error;
  generator.Silence(600, rec);
  ASSERT_TRUE(generator.Key("VVV VVV " + text, keying, rec, error));
  generator.Silence(500, rec);
  const double downFrom = static_cast<double>(rec.LengthNanoseconds()) / 1e9, downTo = downFrom + 5;
  generator.Silence(5500, rec);
  ASSERT_TRUE(generator.Key(text, keying, rec, error));
  generator.Silence(1500, rec);
  for (const Row& r : rows) {
    Channel channel;
    channel.noise = 0.3;
    channel.gain = [&](double t) { return t >= downFrom && t < downTo ? r.gain : 1.0; };
    Told told = Decode(Blocks(rec, channel));
    EXPECT_EQ(AfterPreamble(told.copy), text + "  " + text) << r.name << ": " << told.copy;
  }
}

// A probe between two dots: the gap decides one character, two, or two
// words; between two gaps, a mark's length decides a dot or a dash.
TEST(AudioDecoder, GapsAndMarksAtTheLimitsOfTheirClasses) {
  struct Row {
    bool markProbe;  // the probe is a mark (else a gap between two dots)
    double dots;
    const char* expected;
  };
  const Row rows[] = {
      {false, 1.0, "I"}, {false, 1.7, "I"}, {false, 2.5, "EE"},  {false, 3.0, "EE"},  {false, 4.3, "EE"},
      {false, 6.0, "E E"}, {false, 7.0, "E E"}, {false, 12.0, "E E"}, {true, 0.6, "E"}, {true, 1.6, "E"},
      {true, 2.5, "T"},  {true, 3.0, "T"},  {true, 4.5, "T"},
  };
  const double dot = 60;  // 20 WPM
  for (const Row& r : rows) {
    sim::CwGenerator generator(3);
    sim::CwKeying keying;
    keying.wpm = 20;
    sim::Recording rec;
    std::string error;
    generator.Silence(600, rec);
    ASSERT_TRUE(generator.Key("VVV VVV PARIS", keying, rec, error));
    auto ms = [](double v) { return static_cast<int64_t>(v * 1e6); };
    rec.Add(false, ms(4 * dot));  // with the letter gap keyed, a word gap
    if (r.markProbe) {
      rec.Add(true, ms(r.dots * dot));
    } else {
      rec.Add(true, ms(dot));
      rec.Add(false, ms(r.dots * dot));
      rec.Add(true, ms(dot));
    }
    rec.Add(false, ms(7 * dot));
    ASSERT_TRUE(generator.Key("TEST", keying, rec, error));
    generator.Silence(1500, rec);
    Channel channel;
    channel.noise = 0.3;
    Told told = Decode(Blocks(rec, channel));
    std::string copy = AfterPreamble(told.copy);
    std::string expected = std::string("PARIS ") + r.expected + " TEST";
    EXPECT_EQ(copy, expected) << (r.markProbe ? "mark of " : "gap of ") << r.dots << " dots";
  }
}

// From 18 to 28 WPM in an over: at most the first two characters after the
// change are lost.
TEST(AudioDecoder, FollowsAChangeOfSpeed) {
  sim::CwGenerator generator(9);
  sim::CwKeying keying;
  keying.wpm = 18;
  keying.variationPercent = 10;
  sim::Recording rec;
  std::string error;
  generator.Silence(600, rec);
  ASSERT_TRUE(generator.Key("VVV VVV QX2ABC DE QY7XYZ ", keying, rec, error));
  keying.wpm = 28;
  const std::string after = "UR RST 579 NAME TOM QTH OSLO";
  ASSERT_TRUE(generator.Key(after, keying, rec, error));
  generator.Silence(1500, rec);
  Channel channel;
  channel.noise = 0.25;
  Told told = Decode(Blocks(rec, channel));
  std::string copy = AfterPreamble(told.copy);
  ASSERT_GE(copy.size(), after.size() - 2) << copy;
  EXPECT_EQ(copy.substr(copy.size() - (after.size() - 2)), after.substr(2)) << copy;
  EXPECT_EQ(copy.substr(0, 16), "QX2ABC DE QY7XYZ") << copy;
  ASSERT_FALSE(told.speeds.empty());
  EXPECT_NEAR(told.speeds.back().wordsPerMinute, 28, 2);
}

// The input ends right after the last mark: the last character waits for
// the evidence after it, and Finish tells it.
TEST(AudioDecoder, FinishTellsWhatIsPending) {
  sim::CwGenerator generator(2);
  sim::CwKeying keying;
  keying.wpm = 20;
  sim::Recording rec;
  std::string error;
  generator.Silence(600, rec);
  ASSERT_TRUE(generator.Key("VVV VVV TEST", keying, rec, error));
  Channel channel;
  channel.noise = 0.1;
  std::vector<AudioBlock> blocks = Blocks(rec, channel);
  // The character gap the generator keys after the last T, cut short.
  blocks.resize(blocks.size() - 100);
  Told held = Decode(blocks, false);
  std::string heard = AfterPreamble(held.copy);
  EXPECT_LT(heard.size(), 4u) << heard;
  EXPECT_EQ(heard, std::string("TEST").substr(0, heard.size()));
  Told told = Decode(blocks, true);
  EXPECT_EQ(AfterPreamble(told.copy), "TEST");
  // Nothing heard, nothing told.
  Told none = Decode({}, true);
  EXPECT_EQ(none.order, "");
}

// What the screen needs: for each character its pattern, then its code and
// text; the INPUT window's samples at the period of the speed told; a word
// gap after its word's last character.
TEST(AudioDecoder, TellsEventsInTheOrderAndShapeTheScreenReads) {
  Channel channel;
  channel.noise = 0.05;
  Told told = Decode(Blocks(Keyed("PARIS TEST", 20), channel));
  ASSERT_EQ(AfterPreamble(told.copy), "PARIS TEST");
  // Each PatternFound is followed at once by its CharacterDecoded.
  std::string order = told.order;
  for (size_t i = 0; i < order.size(); i++)
    if (order[i] == 'p') {
      ASSERT_LT(i + 1, order.size());
      EXPECT_EQ(order[i + 1], 'c') << order;
    }
  // The speed is told before the first character, and stands for 20 WPM,
  // its sample period for the same speed.
  ASSERT_FALSE(told.speeds.empty());
  EXPECT_LT(order.find('s'), order.find('p'));
  const SpeedChange& speed = told.speeds.back();
  EXPECT_NEAR(speed.wordsPerMinute, 20, 1.5);
  EXPECT_NEAR(ReceiveWordsPerMinute(speed.samplePeriod), 20, 2.5);
  // Patterns as the station's decoder builds them, with its text and code.
  for (const Told::Character& c : told.characters) {
    uint8_t pattern[35] = {};
    int count = static_cast<int>(c.pattern.size());
    ASSERT_LE(count, 33);
    for (int i = 0; i < count; i++) pattern[i + 1] = c.pattern[static_cast<size_t>(i)];
    EXPECT_EQ(c.code, PatternCode(pattern, count));
    BoundedText<3> text = CodeText(c.code);
    EXPECT_EQ(c.text, std::string(reinterpret_cast<const char*>(text.chars), text.length));
    CorrectedText line = CorrectedLine(pattern, count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.line.chars), c.line.length),
              std::string(reinterpret_cast<const char*>(line.chars), line.length));
  }
  // "P" is .--. : positions 1 0 1 1 1 0 1 1 1 0 1, then the letter gap's
  // three, as the station's receiver ends a character (the CORRECTED
  // window then shows the same blanks before its "/").
  auto p = std::find_if(told.characters.begin(), told.characters.end(), [](auto& c) { return c.text == "P"; });
  ASSERT_NE(p, told.characters.end());
  EXPECT_EQ(p->pattern, (std::vector<uint8_t>{1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0}));
  // A dot is about one sample of the period told, a dash four.
  for (int run : told.markRuns) EXPECT_TRUE(run == 1 || run == 2 || (run >= 3 && run <= 5)) << run;
  EXPECT_EQ(p->marksSampled, 1 + 4 + 4 + 1);
  // The word gap after PARIS follows its S, and TEST has one after it only
  // at the end of the input.
  std::string words;
  for (char ch : order)
    if (ch == 'c' || ch == 'w') words += ch;
  EXPECT_NE(words.find("ccccc" "w" "cccc"), std::string::npos) << words;
}

// More listeners than it has room for are refused; one that stops hears
// nothing more.
TEST(AudioDecoder, ListenersComeAndGo) {
  AudioDecoder decoder;
  decoder.Start(0.001);
  Told told[AudioDecoder::MaxConsumers + 1];
  for (int i = 0; i < AudioDecoder::MaxConsumers; i++) EXPECT_TRUE(decoder.Listen(&told[i]));
  EXPECT_FALSE(decoder.Listen(&told[AudioDecoder::MaxConsumers]));
  decoder.StopListening(&told[0]);
  Channel channel;
  channel.noise = 0.05;
  std::vector<AudioBlock> blocks = Blocks(Keyed("TEST", 20), channel);
  decoder.Feed(blocks.data(), static_cast<int>(blocks.size()));
  decoder.Finish();
  EXPECT_EQ(told[0].copy, "");
  EXPECT_EQ(AfterPreamble(told[1].copy), "TEST");
  EXPECT_EQ(told[1].copy, told[AudioDecoder::MaxConsumers - 1].copy);
  // Reset in the middle of a text: back to nothing heard, the listeners
  // kept; what follows reads as it would from the start.
  std::vector<AudioBlock> other = Blocks(Keyed("QX2ABC", 30), channel);
  Told before = told[1];
  decoder.Feed(blocks.data(), static_cast<int>(blocks.size() * 3 / 5));
  decoder.Reset();
  EXPECT_EQ(decoder.WordsPerMinute(), 0);
  std::string kept = told[1].copy;
  decoder.Feed(other.data(), static_cast<int>(other.size()));
  decoder.Finish();
  Told fresh = Decode(other);
  EXPECT_EQ(told[1].copy.substr(kept.size()), fresh.copy);
  EXPECT_EQ(AfterPreamble(fresh.copy), "QX2ABC");
}
