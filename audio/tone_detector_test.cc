// The tone detector on generated audio: the decision against the keying at
// several pitches, rates and levels, the pitch search and its tracking, the
// squelch on noise alone, and bad set-ups.
#include "audio/tone_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audio/cw_audio.h"
#include "sim/recording.h"

namespace {

using audio::CwAudio;
using audio::CwAudioOptions;
using audio::ToneDetector;

constexpr int64_t Ms = 1000000;

// Tone and silence alternating, each of length ms, count times (tone first),
// after lead ms of silence.
sim::Recording Keying(double lead, double on, double off, int count) {
  sim::Recording r;
  if (lead > 0) r.Add(false, static_cast<int64_t>(lead * Ms));
  for (int i = 0; i < count; i++) {
    r.Add(true, static_cast<int64_t>(on * Ms));
    r.Add(false, static_cast<int64_t>(off * Ms));
  }
  return r;
}

// The decision after each millisecond of the audio; the first pitch
// reported, if asked.
std::string Decisions(ToneDetector& detector, CwAudio& audio, int rate, int* firstPitch = nullptr) {
  std::vector<float> block(static_cast<size_t>(rate / 1000 + 1));
  std::string out;
  for (int64_t ms = 1, fed = 0;; ms++) {
    int want = static_cast<int>(ms * rate / 1000 - fed);
    int n = audio.Next(block.data(), want);
    if (n == 0) return out;
    detector.Process(block.data(), n);
    fed += n;
    out += detector.Tone() ? '#' : '.';
    if (firstPitch && *firstPitch == 0) *firstPitch = detector.PitchHz();
  }
}

// The keying itself, one character a millisecond.
std::string KeyState(const sim::Recording& r) {
  std::string out;
  for (const sim::Segment& s : r.Segments()) out.append(static_cast<size_t>(s.nanoseconds / Ms), s.tone ? '#' : '.');
  return out;
}

// Runs of a decision string: "300. 150# 150. ...".
std::string Runs(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && s[j] == s[i]) j++;
    out += std::to_string(j - i) + s[i] + ' ';
    i = j;
  }
  return out;
}

// Milliseconds where the decision differs from the keying more than
// lateness ms after the keying's last change, from the start on.
int Misses(const std::string& decided, const std::string& keyed, size_t start, int lateness) {
  int misses = 0;
  size_t lastChange = 0;
  for (size_t i = 1; i < keyed.size() && i < decided.size(); i++) {
    if (keyed[i] != keyed[i - 1]) lastChange = i;
    if (i >= start && i - lastChange > static_cast<size_t>(lateness) && decided[i] != keyed[i]) misses++;
  }
  return misses;
}

struct ToneCase {
  int rate;
  int pitch;
  double level;
  double snrDb;
  int elementTicks;
};

class ToneFollows : public ::testing::TestWithParam<ToneCase> {};

// Every millisecond more than 20 ms after an edge of the keying agrees with
// it, once the first tone has opened the squelch.
TEST_P(ToneFollows, TheKeyingWithin20Ms) {
  const ToneCase& c = GetParam();
  sim::Recording keying = Keying(300, 150, 150, 10);
  CwAudioOptions options;
  options.rate = c.rate;
  options.pitch = c.pitch;
  options.level = c.level;
  options.snrDb = c.snrDb;
  CwAudio audio(keying, options);
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(c.rate, c.pitch, error)) << error;
  detector.SetElementTicks(c.elementTicks);
  std::string decided = Decisions(detector, audio, c.rate);
  std::string keyed = KeyState(keying);
  EXPECT_EQ(Misses(decided, keyed, 600, 20), 0) << "keyed: " << Runs(keyed) << "\ndecided: " << Runs(decided);
  EXPECT_EQ(detector.PitchHz(), c.pitch);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneFollows,
                         ::testing::Values(ToneCase{8000, 700, 0.5, 30, 10}, ToneCase{8000, 400, 0.01, 30, 10},
                                           ToneCase{11025, 1500, 0.5, 20, 20}, ToneCase{44100, 300, 0.3, 20, 6},
                                           ToneCase{48000, 1000, 0.001, 30, 10},
                                           ToneCase{96000, 612, 0.5, 10, 10}, ToneCase{22050, 843, 0.5, 10, 10},
                                           ToneCase{192000, 850, 0.9, 30, 30}));

// Without a pitch the strongest steady tone is found and the decision
// follows it; when another, stronger station takes over far off, the
// filter moves to it.
TEST(ToneDetector, FindsAndTracksThePitch) {
  const int rate = 22050;
  sim::Recording first = Keying(200, 120, 120, 20);
  CwAudioOptions options;
  options.rate = rate;
  options.pitch = 843;
  options.snrDb = 10;
  CwAudio audio(first, options);
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(rate, 0, error)) << error;
  EXPECT_EQ(detector.PitchHz(), 0);
  std::string decided = Decisions(detector, audio, rate);
  EXPECT_NEAR(detector.PitchHz(), 843, 2);

  std::string keyed = KeyState(first);
  EXPECT_EQ(Misses(decided, keyed, 2000, 20), 0) << Runs(keyed) << "\n" << Runs(decided);

  sim::Recording second = Keying(0, 120, 120, 20);
  options.pitch = 1210;
  options.seed = 2;
  CwAudio next(second, options);
  decided = Decisions(detector, next, rate);
  EXPECT_NEAR(detector.PitchHz(), 1210, 2);
  EXPECT_EQ(Misses(decided, KeyState(second), 2500, 20), 0) << Runs(decided);
}

// Noise alone, with and without a fixed pitch, at several rates and
// levels: the squelch stays shut and the decision off.
TEST(ToneDetector, NoiseAloneKeepsTheSquelchShut) {
  for (int rate : {8000, 48000})
    for (int pitch : {0, 700})
      for (double level : {0.5, 0.01}) {
        sim::Recording silence;
        silence.Add(false, 20000 * Ms);
        CwAudioOptions options;
        options.rate = rate;
        options.level = level;
        options.snrDb = 0;  // sets the noise; there is no tone
        options.seed = static_cast<uint32_t>(rate + pitch);
        CwAudio audio(silence, options);
        ToneDetector detector;
        std::string error;
        ASSERT_TRUE(detector.Start(rate, pitch, error)) << error;
        int firstPitch = 0;
        std::string decided = Decisions(detector, audio, rate, &firstPitch);
        EXPECT_EQ(decided.find('#'), std::string::npos)
            << rate << " Hz, pitch " << pitch << ", level " << level << ": tone at " << decided.find('#') << " ms";
        EXPECT_FALSE(detector.SquelchOpen());
        // Nor does a noise crest pass for a pitch, even for a moment.
        if (pitch == 0) {
          EXPECT_EQ(firstPitch, 0) << rate << " Hz, level " << level;
        }
      }
}

// A DC offset, hard clipping and a tone that never stops do not fool the
// decision; digital silence is silence.
TEST(ToneDetector, OffsetClippingAndEndlessTone) {
  const int rate = 8000;
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(rate, 600, error)) << error;
  std::vector<float> block(8);
  double phase = 0;
  std::string decided;
  for (int ms = 0; ms < 3000; ms++) {
    bool on = ms >= 500 && (ms / 100) % 2 == 1;
    for (float& x : block) {
      double v = 0.3 + (on ? 0.8 * std::sin(phase) : 0);
      x = static_cast<float>(std::clamp(v, -0.2, 0.5));
      phase += 2 * M_PI * 600 / rate;
    }
    detector.Process(block.data(), 8);
    decided += detector.Tone() ? '#' : '.';
  }
  std::string keyed;
  for (int ms = 0; ms < 3000; ms++) keyed += ms >= 500 && (ms / 100) % 2 == 1 ? '#' : '.';
  EXPECT_EQ(Misses(decided, keyed, 600, 20), 0) << Runs(decided);

  // Then a tone for a minute: whatever the decision does, it does it
  // without fault, and digital silence after it reads as silence.
  for (int ms = 0; ms < 60000; ms++) {
    for (float& x : block) {
      x = static_cast<float>(0.5 * std::sin(phase));
      phase += 2 * M_PI * 600 / rate;
    }
    detector.Process(block.data(), 8);
  }
  std::fill(block.begin(), block.end(), 0.0f);
  for (int ms = 0; ms < 3000; ms++) detector.Process(block.data(), 8);
  EXPECT_FALSE(detector.Tone());
}

// The window is long for slow speeds and short for fast ones.
TEST(ToneDetector, WindowFollowsTheElementLength) {
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(8000, 700, error)) << error;
  std::vector<float> block(80, 0.0f);
  auto windowAt = [&](int ticks) {
    detector.SetElementTicks(ticks);
    detector.Process(block.data(), 80);
    return detector.WindowSeconds();
  };
  double slow = windowAt(30), middle = windowAt(5), fast = windowAt(2);
  EXPECT_GT(slow, middle);
  EXPECT_GT(middle, fast);
}

TEST(ToneDetector, RefusesRatesAndPitchesOutOfRange) {
  struct Bad {
    int rate, pitch;
    const char* message;
  };
  for (const Bad& b : {Bad{4000, 0, "sample rate 4000 Hz is out of range"},
                       Bad{384000, 0, "sample rate 384000 Hz is out of range"},
                       Bad{8000, 200, "pitch 200 Hz is out of range"}, Bad{8000, 2000, "pitch 2000 Hz"}}) {
    ToneDetector detector;
    std::string error;
    EXPECT_FALSE(detector.Start(b.rate, b.pitch, error));
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// The ratio shown is the one the audio was made with, within a few dB,
// from strong signals to weak ones, at 8 and 48 kHz.
TEST(ToneDetector, EstimatesTheSignalToNoiseRatio) {
  for (int rate : {8000, 48000})
    for (double snr : {30.0, 20.0, 10.0, 0.0}) {
      sim::Recording keying = Keying(300, 180, 180, 20);
      CwAudioOptions options;
      options.rate = rate;
      options.snrDb = snr;
      options.level = audio::LevelWithHeadroom(rate, snr);
      CwAudio audio(keying, options);
      ToneDetector detector;
      std::string error;
      ASSERT_TRUE(detector.Start(rate, 700, error)) << error;
      Decisions(detector, audio, rate);
      EXPECT_NEAR(detector.SnrDb(), snr, 3) << rate << " Hz, " << snr << " dB";
    }
}

}  // namespace

namespace {

// Marks keep their length through the window and thresholds,
// from a strong signal to one at 0 dB, at several rates:
// the floor and the tone's level are learnt away from the edges, so the
// decision turns on and off equally late.
TEST(ToneDetector, MarksKeepTheirLength) {
  struct Case {
    int rate;
    double snrDb;
    int elementTicks;
  };
  for (const Case& c : {Case{8000, 30, 10}, Case{8000, 10, 10}, Case{44100, 10, 7}, Case{48000, 0, 10},
                        Case{22050, 0, 14}}) {
    const double on = 48, off = 48;
    sim::Recording keying = Keying(300, on, off, 60);
    CwAudioOptions options;
    options.rate = c.rate;
    options.snrDb = c.snrDb;
    options.level = audio::LevelWithHeadroom(c.rate, c.snrDb);
    options.seed = static_cast<uint32_t>(c.rate + c.elementTicks);
    CwAudio audio(keying, options);
    ToneDetector detector;
    std::string error;
    ASSERT_TRUE(detector.Start(c.rate, 700, error)) << error;
    detector.SetElementTicks(c.elementTicks);
    std::string decided = Decisions(detector, audio, c.rate);
    // The marks after the first second, on average.
    double total = 0;
    int marks = 0;
    for (size_t i = 1000; i < decided.size();) {
      size_t j = decided.find('#', i);
      if (j == std::string::npos) break;
      size_t k = decided.find('.', j);
      if (k == std::string::npos) break;
      total += static_cast<double>(k - j);
      marks++;
      i = k;
    }
    ASSERT_GT(marks, 40) << Runs(decided);
    EXPECT_NEAR(total / marks, on, 3) << c.rate << " Hz, " << c.snrDb << " dB: " << Runs(decided.substr(1000));
  }
}

// Deep, slow fading: the tone's level follows it down and up, so the
// decision follows the keying through the fade.
TEST(ToneDetector, FollowsThroughFading) {
  const int rate = 8000;
  sim::Recording keying = Keying(300, 100, 100, 60);
  CwAudioOptions options;
  options.rate = rate;
  options.snrDb = 20;
  options.level = audio::LevelWithHeadroom(rate, 20);
  options.qsbDepth = 0.85;
  CwAudio audio(keying, options);
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(rate, 700, error)) << error;
  detector.SetElementTicks(14);
  std::string decided = Decisions(detector, audio, rate);
  EXPECT_LE(Misses(decided, KeyState(keying), 600, 20), 10) << Runs(decided);
}

}  // namespace

namespace {

// Noise before a station: the first pitch reported is the station's, never
// a crest of the noise before it.
TEST(ToneDetector, FirstPitchIsTheStations) {
  for (uint32_t seed = 1; seed <= 12; seed++) {
    const int rate = seed % 2 ? 8000 : 44100;
    sim::Recording keying = Keying(3000, 120, 120, 12);
    CwAudioOptions options;
    options.rate = rate;
    options.pitch = 700;
    options.snrDb = 6;
    options.level = audio::LevelWithHeadroom(rate, 6);
    options.seed = seed;
    CwAudio audio(keying, options);
    ToneDetector detector;
    std::string error;
    ASSERT_TRUE(detector.Start(rate, 0, error)) << error;
    int firstPitch = 0;
    Decisions(detector, audio, rate, &firstPitch);
    EXPECT_NEAR(firstPitch, 700, 3) << "seed " << seed << ", " << rate << " Hz";
  }
}

}  // namespace

namespace {

// An input with nothing in it: digital silence from the start, a source
// muted after a keyed signal (with the pitch given and found), and a hiss
// below -100 dBFS. While it holds nothing no tone is reported and no
// figure comes of the missing noise (the one before is held, then none);
// the silence is said once it has lasted; keying that follows is decided
// as before.
TEST(ToneDetector, NothingInTheInputIsNoToneAndNoFigure) {
  struct Case {
    const char* what;
    int pitch;
    bool signalBefore;
    double hiss;  // the standard deviation of what the input holds
  };
  const int rate = 8000;
  for (const Case& c : {Case{"zeros from the start", 700, false, 0}, Case{"zeros from the start, searching", 0, false, 0},
                        Case{"muted after a signal", 700, true, 0}, Case{"muted after a signal, searching", 0, true, 0},
                        Case{"a hiss at -110 dBFS after a signal", 700, true, 1e-5 / 3.5}}) {
    SCOPED_TRACE(c.what);
    ToneDetector detector;
    std::string error;
    ASSERT_TRUE(detector.Start(rate, c.pitch, error)) << error;
    sim::Recording keying = Keying(300, 150, 150, 10);
    CwAudioOptions options;
    options.rate = rate;
    options.snrDb = 20;
    int before = audio::NoSnr;
    if (c.signalBefore) {
      CwAudio audio(keying, options);
      Decisions(detector, audio, rate);
      before = detector.SnrDb();
      ASSERT_NEAR(before, 20, 3);
    }
    // Four seconds of nothing, a millisecond at a time.
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, static_cast<float>(c.hiss));
    std::vector<float> block(rate / 1000);
    std::string decided;
    int highest = audio::NoSnr;
    for (int ms = 1; ms <= 4000; ms++) {
      for (float& x : block) x = c.hiss > 0 ? std::clamp(gauss(random), -9e-6f, 9e-6f) : 0.0f;
      detector.Process(block.data(), static_cast<int>(block.size()));
      decided += detector.Tone() ? '#' : '.';
      highest = std::max(highest, detector.SnrDb());
      if (ms == 100) {
        EXPECT_EQ(detector.SnrDb(), audio::NoSnr);
      }
      if (ms == 1900) {
        EXPECT_FALSE(detector.Silent());
      }
      if (ms == 2100) {
        EXPECT_TRUE(detector.Silent());
      }
    }
    // The decision's fall from the last mark is over within a window.
    EXPECT_EQ(decided.find('#', 40), std::string::npos) << Runs(decided);
    EXPECT_LE(highest, before + 1);
    EXPECT_EQ(detector.SnrDb(), audio::NoSnr);
    EXPECT_FALSE(detector.SquelchOpen());
    // The signal again.
    CwAudio again(keying, options);
    decided = Decisions(detector, again, rate);
    EXPECT_FALSE(detector.Silent());
    // Searching, the pitch is found as at the start (in the first marks).
    EXPECT_EQ(Misses(decided, KeyState(keying), c.pitch == 0 ? 1200 : 600, 20), 0) << Runs(decided);
    // The figure comes back (searching, it is learnt as when the pitch is
    // found in the middle of a signal, more slowly).
    EXPECT_GT(detector.SnrDb(), audio::NoSnr);
    if (c.pitch != 0) {
      EXPECT_NEAR(detector.SnrDb(), 20, 3);
    }
  }
}

// A noiseless recording: the squelch opens and the keying is followed, but
// there is no noise to measure and so no figure.
TEST(ToneDetector, NoiselessToneHasNoFigure) {
  const int rate = 8000;
  sim::Recording keying = Keying(300, 150, 150, 10);
  CwAudioOptions options;
  options.rate = rate;
  CwAudio audio(keying, options);
  ToneDetector detector;
  std::string error;
  ASSERT_TRUE(detector.Start(rate, 700, error)) << error;
  std::string decided = Decisions(detector, audio, rate);
  EXPECT_EQ(Misses(decided, KeyState(keying), 600, 20), 0) << Runs(decided);
  EXPECT_TRUE(detector.SquelchOpen());
  EXPECT_EQ(detector.SnrDb(), audio::NoSnr);
  EXPECT_FALSE(detector.Silent());
}

}  // namespace

namespace {

// The pitch search looks at the input decimated to 4 to 8 kHz: a strong
// steady tone above the search band, where a careless decimation would
// fold it back onto 700 Hz, is no station, while a tone at either edge of
// the band is found where it is.
TEST(ToneDetector, ToneBeyondTheBandIsNotFoldedIntoIt) {
  struct Case {
    int rate;
    double hz;     // the tone's pitch
    double found;  // the pitch it should be found at, 0 for none
  };
  for (const Case& c : {// Where the decimated rate folds onto 700 Hz.
                        Case{8000, 3300, 0}, Case{22050, 4812.5, 0}, Case{44100, 3710, 0}, Case{48000, 3300, 0},
                        Case{192000, 3300, 0},
                        // Where the first stage's rate does.
                        Case{22050, 10325, 0}, Case{48000, 7300, 0},
                        // The edges of the band.
                        Case{8000, 310, 310}, Case{22050, 1490, 1490}, Case{48000, 1490, 1490}}) {
    sim::Recording steady;
    steady.Add(true, 6000 * Ms);
    CwAudioOptions options;
    options.rate = c.rate;
    options.pitch = c.hz;
    options.snrDb = 20;
    options.level = audio::LevelWithHeadroom(c.rate, 20);
    CwAudio audio(steady, options);
    ToneDetector detector;
    std::string error;
    ASSERT_TRUE(detector.Start(c.rate, 0, error)) << error;
    int firstPitch = 0;
    Decisions(detector, audio, c.rate, &firstPitch);
    if (c.found == 0) {
      EXPECT_EQ(firstPitch, 0) << c.hz << " Hz at " << c.rate << " Hz";
      EXPECT_FALSE(detector.SquelchOpen()) << c.hz << " Hz at " << c.rate << " Hz";
    } else {
      EXPECT_NEAR(detector.PitchHz(), c.found, 3) << c.rate << " Hz";
    }
  }
}

// However the input is divided into blocks (a millisecond, a sample and
// the rest of a block, five blocks, or 40 ms as the capture gives it), the
// pitch, the decision and the figure are the same at the same sample.
TEST(ToneDetector, HowTheInputIsDividedChangesNothing) {
  for (int rate : {8000, 22050, 48000}) {
    sim::Recording keying = Keying(700, 90, 90, 40);
    CwAudioOptions options;
    options.rate = rate;
    options.snrDb = 6;
    options.pitch = 905;
    options.level = audio::LevelWithHeadroom(rate, 6);
    std::vector<float> samples;
    {
      CwAudio audio(keying, options);
      samples.resize(static_cast<size_t>(audio.TotalSamples()));
      samples.resize(static_cast<size_t>(audio.Next(samples.data(), static_cast<int>(samples.size()))));
    }
    const int block = (rate + 500) / 1000;
    // The state after every 40 ms: the divisions below all end there.
    auto run = [&](const std::vector<int>& pattern) {
      ToneDetector detector;
      std::string error;
      EXPECT_TRUE(detector.Start(rate, 0, error)) << error;
      std::string states;
      const size_t every = static_cast<size_t>(40 * block);
      size_t at = 0, piece = 0;
      for (size_t end = every; end <= samples.size(); end += every) {
        for (; at < end; piece++) {
          const int n = pattern[piece % pattern.size()];
          detector.Process(samples.data() + at, n);
          at += static_cast<size_t>(n);
        }
        states += std::to_string(detector.PitchHz()) + (detector.Tone() ? "#" : ".") +
                  std::to_string(detector.SnrDb()) + " ";
      }
      return states;
    };
    // Where two runs part, and what each holds from there.
    auto parting = [](const std::string& a, const std::string& b) {
      size_t i = 0;
      while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
      size_t from = a.rfind(' ', i) == std::string::npos ? 0 : a.rfind(' ', i);
      return "at " + std::to_string(from) + ": " + a.substr(from, 60) + " / " + b.substr(from, 60);
    };
    const std::string byBlock = run({block});
    EXPECT_NE(byBlock.find('#'), std::string::npos) << rate << " Hz: " << byBlock;
    for (const std::vector<int>& pattern : {std::vector<int>{1, block - 1}, {5 * block}, {40 * block}}) {
      const std::string divided = run(pattern);
      EXPECT_EQ(divided, byBlock) << rate << " Hz, first of " << pattern[0] << ", " << parting(divided, byBlock);
    }
  }
}

}  // namespace

namespace {

// A station heard long enough for its pitch to be steady, then a stronger
// one far off: the filter moves to it about a second after it begins
// (eight spectra, once each has found it stronger), as soon as it does
// after a station heard only briefly.
TEST(ToneDetector, MovesToAStrongerStationAsSoonAfterASteadyOne) {
  for (int rate : {8000, 22050})
    for (int heard : {1200, 20000}) {
      CwAudioOptions options;
      options.rate = rate;
      options.pitch = 760;
      options.snrDb = 20;
      options.level = 0.1;
      sim::Recording first = Keying(300, 120, 120, heard / 240);
      CwAudio firstAudio(first, options);
      ToneDetector detector;
      std::string error;
      ASSERT_TRUE(detector.Start(rate, 0, error)) << error;
      Decisions(detector, firstAudio, rate);
      ASSERT_NEAR(detector.PitchHz(), 760, 2) << rate << " Hz, " << heard << " ms";
      options.pitch = 1180;
      options.level = 0.3;
      options.seed = 2;
      sim::Recording second = Keying(0, 120, 120, 30);
      CwAudio secondAudio(second, options);
      std::vector<float> block(static_cast<size_t>(rate / 1000));
      int moved = -1;
      for (int ms = 0; moved < 0 && secondAudio.Next(block.data(), rate / 1000) > 0; ms++) {
        detector.Process(block.data(), rate / 1000);
        if (std::abs(detector.PitchHz() - 1180) <= 3) moved = ms;
      }
      EXPECT_GT(moved, 900) << rate << " Hz, " << heard << " ms";
      EXPECT_LT(moved, 1600) << rate << " Hz, " << heard << " ms";
    }
}

}  // namespace
