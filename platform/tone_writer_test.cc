#include "platform/tone_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using platform::ToneWriter;

constexpr int Rate = 48000;
constexpr int Ramp = Rate / 200;  // 5 ms
constexpr int Pitch = 500;
// The edges are measured on a tone at a quarter of the rate, where the
// amplitude from a sample and its two neighbours stays exact (to the
// second order) while the envelope moves; the writer does not care about
// the pitch.
constexpr int EdgePitch = Rate / 4;

// The tone's amplitude at each sample, from the sample and its two
// neighbours.
std::vector<double> Amplitudes(const std::vector<int16_t>& s, double hz) {
  double w = 2 * M_PI * hz / Rate;
  std::vector<double> a(s.size(), 0);
  for (size_t n = 1; n + 1 < s.size(); n++) {
    double in = s[n], quadrature = (s[n + 1] - s[n - 1]) / (2 * std::sin(w));
    a[n] = std::sqrt(in * in + quadrature * quadrature) / 32767;
  }
  return a;
}

// Where the amplitude crosses level, between samples.
std::vector<double> Crossings(const std::vector<double>& a, double level) {
  std::vector<double> at;
  for (size_t n = 1; n + 2 < a.size(); n++)
    if ((a[n] < level) != (a[n + 1] < level)) at.push_back(static_cast<double>(n) + (level - a[n]) / (a[n + 1] - a[n]));
  return at;
}

// Renders the stream in pieces of the given sizes, round and round.
std::vector<int16_t> Render(ToneWriter& writer, size_t total, const std::vector<size_t>& pieces) {
  std::vector<int16_t> out(total);
  for (size_t at = 0, i = 0; at < total; i++) {
    size_t n = std::min(pieces[i % pieces.size()], total - at);
    writer.Render(out.data() + at, n);
    at += n;
  }
  return out;
}

struct Element {
  double downMs, lengthMs;
};

TEST(ToneWriter, EachEdgeAtItsSampleAndTheToneAsLongAsTheKeyDown) {
  // Lengths that are no whole number of any block, one shorter than the
  // ramp, and gaps shorter than it too.
  const std::vector<Element> elements = {
      {20.0, 62.2}, {140.013, 180.05}, {322.0, 3.1}, {327.9, 17.33}, {400.5, 60.0}};
  const std::vector<std::vector<size_t>> chunkings = {{48000}, {37, 1, 211, 96}, {192}};
  for (const auto& pieces : chunkings) {
    ToneWriter writer(Rate, Ramp);
    writer.SetGain(0.5);
    std::vector<double> edges;
    for (const Element& e : elements) {
      double down = e.downMs * Rate / 1000, up = (e.downMs + e.lengthMs) * Rate / 1000;
      writer.Edge(down, EdgePitch);
      writer.Edge(up, 0);
      edges.push_back(down);
      edges.push_back(up);
    }
    std::vector<int16_t> samples = Render(writer, Rate / 2, pieces);
    std::vector<double> crossings = Crossings(Amplitudes(samples, EdgePitch), 0.25);
    ASSERT_EQ(crossings.size(), edges.size()) << "pieces of " << pieces[0];
    for (size_t i = 0; i < edges.size(); i++) {
      EXPECT_NEAR(crossings[i], edges[i], 0.5) << "edge " << i << ", pieces of " << pieces[0];
    }
    for (size_t i = 0; i + 1 < edges.size(); i += 2)
      EXPECT_NEAR(crossings[i + 1] - crossings[i], edges[i + 1] - edges[i], 0.5) << "element " << i / 2;
    EXPECT_TRUE(writer.Silent());
  }
}

TEST(ToneWriter, TheSamplesDoNotDependOnHowTheyAreAskedFor) {
  auto run = [](const std::vector<size_t>& pieces) {
    ToneWriter writer(Rate, Ramp);
    writer.Edge(1000.3, 600);
    writer.Edge(4321.9, 700);  // a new pitch while the key is down
    writer.Edge(9000.5, 0);
    return Render(writer, 12000, pieces);
  };
  EXPECT_EQ(run({12000}), run({1, 2, 333, 96, 7}));
}

TEST(ToneWriter, ALateEdgeIsMovedWithItsElement) {
  ToneWriter writer(Rate, Ramp);
  std::vector<int16_t> head(1000);
  writer.Render(head.data(), head.size());
  // Both edges come after their key-down should have begun sounding: the
  // element starts at the first place its ramp fits and keeps its length.
  writer.Edge(900, EdgePitch);
  writer.Edge(900 + 2986.0, 0);
  std::vector<int16_t> rest(8000);
  writer.Render(rest.data(), rest.size());
  head.insert(head.end(), rest.begin(), rest.end());
  std::vector<double> crossings = Crossings(Amplitudes(head, EdgePitch), 0.25);
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR(crossings[0], 1000 + Ramp / 2.0, 0.5);
  EXPECT_NEAR(crossings[1] - crossings[0], 2986.0, 0.5);
  // Nothing of it was written before the key-down was known.
  for (size_t n = 0; n < 1000; n++) ASSERT_EQ(head[n], 0) << n;
}

// Magnitude of samples[from..from+n) at hz under a Blackman window.
double Magnitude(const std::vector<int16_t>& s, size_t from, size_t n, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; i++) {
    double x = static_cast<double>(i) / static_cast<double>(n - 1);
    double w = 0.42 - 0.5 * std::cos(2 * M_PI * x) + 0.08 * std::cos(4 * M_PI * x);
    double phase = 2 * M_PI * hz * static_cast<double>(from + i) / Rate;
    re += w * s[from + i] * std::cos(phase);
    im -= w * s[from + i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// A keyed tone spreads over the band; shaped edges keep everything 300 Hz
// or more from the pitch at least 40 dB under it (a switched tone is some
// 30 dB under).
TEST(ToneWriter, NoClickAtTheEdges) {
  for (int ramp : {Ramp}) {
    ToneWriter writer(Rate, ramp);
    const double down = 4800, up = down + 0.0622 * Rate;
    writer.Edge(down, Pitch);
    writer.Edge(up, 0);
    std::vector<int16_t> s(Rate / 4);
    writer.Render(s.data(), s.size());
    const size_t window = Rate / 25;  // 40 ms, centred on each edge
    for (double edge : {down, up}) {
      size_t from = static_cast<size_t>(edge) - window / 2;
      double tone = Magnitude(s, from, window, Pitch);
      double worst = 0, worstHz = 0;
      for (double hz = 50; hz <= 3000; hz += 5) {
        if (std::abs(hz - Pitch) < 300) continue;
        double m = Magnitude(s, from, window, hz);
        if (m > worst) worst = m, worstHz = hz;
      }
      EXPECT_LT(20 * std::log10(worst / tone), -40)
          << "ramp of " << ramp << " samples, edge at " << edge << ": " << worstHz << " Hz";
    }
  }
}

}  // namespace
