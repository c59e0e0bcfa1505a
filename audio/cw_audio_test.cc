// The generated CW audio's fading: its rate, and the default's fade kept
// to the bit.
#include "audio/cw_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace audio {
namespace {

TEST(CwAudio, FadesAtItsRate) {
  sim::Recording tone;
  tone.Add(true, int64_t{12} * 1000000000);
  struct Case {
    double hz;
    double seconds;
    double factor;  // of the tone's amplitude
  };
  const Case cases[] = {
      {0.2, 0.2, 1 - 0.8 * (0.5 - 0.5 * std::cos(2 * M_PI * 0.04))},
      {0.2, 2.5, 0.2},  // deepest half a cycle in
      {0.2, 5.0, 1.0},
      {0.2, 7.5, 0.2},
      {0.1, 2.5, 0.6},  // the default: a 10 s cycle
      {0.1, 5.0, 0.2},
      {0.1, 10.0, 1.0},
      {1.0, 0.5, 0.2},
  };
  for (const Case& c : cases) {
    CwAudioOptions options;
    options.level = 0.5;
    options.qsbDepth = 0.8;
    if (c.hz != 0.1) options.qsbHz = c.hz;
    CwAudio audio(tone, options);
    // The peak over the 20 ms (14 cycles of the pitch) about the instant.
    const int64_t at = std::llround(c.seconds * options.rate);
    std::vector<float> samples(static_cast<size_t>(at + 80));
    int got = 0;
    while (got < static_cast<int>(samples.size())) {
      int n = audio.Next(samples.data() + got, static_cast<int>(samples.size()) - got);
      ASSERT_GT(n, 0);
      got += n;
    }
    float peak = 0;
    for (int64_t n = at - 80; n < at + 80; n++) peak = std::max(peak, std::fabs(samples[static_cast<size_t>(n)]));
    EXPECT_NEAR(peak, 0.5 * c.factor, 0.01) << c.hz << " Hz at " << c.seconds << " s";
    EXPECT_NEAR(audio.Fade(at), c.factor, 1e-9) << c.hz << " Hz at " << c.seconds << " s";
  }
}

// Audio made before the rate could be set faded over a fixed 10 s cycle;
// recordings and the tests' fixtures made from it stay the same to the
// last bit.
TEST(CwAudio, DefaultFadeIsTheTenSecondCycleToTheBit) {
  sim::Recording tone;
  tone.Add(true, int64_t{1} * 1000000000);
  for (int rate : {8000, 22050, 48000}) {
    CwAudioOptions options;
    options.rate = rate;
    options.qsbDepth = 0.7;
    CwAudio audio(tone, options);
    for (int64_t n : {int64_t{1}, int64_t{777}, int64_t{12345}, int64_t{rate} * 3 + 17, int64_t{rate} * 7 - 1}) {
      double t = double(n) / rate;
      double before = 1 - 0.7 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 10));
      EXPECT_EQ(audio.Fade(n), before) << rate << " Hz, sample " << n;
    }
  }
  // No fading: the factor is 1 whatever the rate.
  CwAudioOptions still;
  still.qsbHz = 3;
  EXPECT_EQ(CwAudio(tone, still).Fade(4000), 1.0);
}

}  // namespace
}  // namespace audio
