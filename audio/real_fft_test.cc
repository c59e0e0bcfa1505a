// The real transform of windowed samples against the transform's
// definition, worked out in double precision, for each stage layout the
// sizes give; and the sizes it refuses.
#include "audio/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using audio::RealFft;

// Noise with a tone between bins, so every bin holds something.
std::vector<double> Signal(int size, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<double> x(static_cast<size_t>(size));
  for (int n = 0; n < size; n++) x[static_cast<size_t>(n)] = std::sin(2 * M_PI * 5.3 * n / size) + noise(random);
  return x;
}

TEST(RealFft, MatchesTheDefinitionInEveryBin) {
  // 32: two stages, the first with its own twiddles; 128 and 512: the
  // later stages with one and several butterflies a twiddle; 2048: the
  // detector's.
  for (int size : {32, 128, 512, 2048}) {
    SCOPED_TRACE(size);
    RealFft fft(size);
    ASSERT_EQ(fft.Size(), size);
    const std::vector<double> signal = Signal(size, static_cast<unsigned>(size));
    // Taken with a window, which the definition's sum applies too.
    std::vector<float> samples(static_cast<size_t>(size)), window(static_cast<size_t>(size));
    std::vector<double> x(static_cast<size_t>(size));
    for (size_t n = 0; n < x.size(); n++) {
      samples[n] = static_cast<float>(signal[n]);
      window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / size));
      x[n] = double(samples[n]) * window[n];
    }
    fft.Take(samples.data(), window.data());
    fft.Transform();
    const int bins = size / 2 + 1;
    std::vector<float> re(static_cast<size_t>(bins)), im(static_cast<size_t>(bins));
    fft.Bins(0, bins, re.data(), im.data());
    // A piece in the middle, starting off the fourfold steps, as the
    // detector asks for its band.
    std::vector<float> partRe(static_cast<size_t>(bins)), partIm(static_cast<size_t>(bins));
    const int from = 3, count = bins - 5;
    fft.Bins(from, count, partRe.data(), partIm.data());
    double worst = 0, largest = 0;
    for (int k = 0; k < bins; k++) {
      std::complex<double> sum = 0;
      for (int n = 0; n < size; n++) sum += x[static_cast<size_t>(n)] * std::polar(1.0, -2 * M_PI * k * n / size);
      const std::complex<double> got(re[static_cast<size_t>(k)], im[static_cast<size_t>(k)]);
      worst = std::max(worst, std::abs(got - sum));
      largest = std::max(largest, std::abs(sum));
      if (k >= from && k < from + count) {
        EXPECT_EQ(partRe[static_cast<size_t>(k - from)], re[static_cast<size_t>(k)]) << "bin " << k;
        EXPECT_EQ(partIm[static_cast<size_t>(k - from)], im[static_cast<size_t>(k)]) << "bin " << k;
      }
    }
    // Single precision: the rounding grows with the stages, as it does in
    // any FFT, and stays near 1e-7 of the largest bin a stage.
    EXPECT_LT(worst, 2e-6 * largest) << "worst error " << worst << " of " << largest;
  }
}

TEST(RealFft, RefusesSizesItCannotTransform) {
  for (int size : {0, 8, 16, 64, 256, 2047, 3072}) {
    RealFft fft(size);
    EXPECT_EQ(fft.Size(), 0) << size;
    fft.Transform();  // does nothing
  }
}

}  // namespace
