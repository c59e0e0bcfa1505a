// The tone detector's stages: the decimation and the spectrum that find
// the pitch and feed the squelch, the mixer and running sums at the
// pitch, and the envelope decision.
//
// The input is worked on in chunks: each is decimated into the spectrum's
// ring, then scanned for silence and mixed block by block (1 ms), in
// straight loops over the samples; what follows a block (the decision) or
// a hop (the spectrum) runs once per block or hop.
#include "audio/tone_detector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <utility>

#include "audio/real_fft.h"

namespace audio {

namespace {

// The spectrum is taken of the input low-passed and decimated by twice
// rate / 8000 (rounded down) to 4000..8000 samples a second, FftSize of
// them: 0.26 to 0.51 s, bins of 2 to 4 Hz (as 4096 samples at twice the
// rate would be).
constexpr int FftSize = 2048;
constexpr double HopSeconds = 0.128;  // a spectrum this often
// The search band's bins at the finest bins there are (4000 Hz).
constexpr int MostBandBins = int(HighestPitch * FftSize / 4000) + 2;
constexpr double SpectrumAverage = 0.25;  // per spectrum: about half a second

// The decimation for the spectrum, in two stages: the input summed in runs
// of rate / 8000 samples, through three running sums of a run's length in a
// row (a bell over three runs: its zeros sit where the runs' rate folds
// back onto the search band, 30 dB or more down where it folds onto the
// band's top and 50 dB onto its middle, and it takes 1.5 dB at most off
// the top of the band), then halved by a half-band filter flat to
// HighestPitch and StopbandDb down where the halved rate folds back onto
// it.
constexpr int MostRun = MaximumRate / 8000;
constexpr int MostHalfBandPairs = 8;  // taps either side of the middle, not counting the zeros
constexpr double StopbandDb = 40;

// Blocks: the mixed-down input summed over about BlockSeconds; the running
// sum of the last few blocks is the envelope's filter, and a decision is
// taken after each block.
constexpr double BlockSeconds = 0.001;
constexpr int MostBlocks = 64;
static_assert((MostBlocks & (MostBlocks - 1)) == 0, "rings of blocks wrap by a mask");
constexpr int BlockMask = MostBlocks - 1;
constexpr int MostBlockSamples = int(MaximumRate * BlockSeconds);
// The input is decimated this much at a time: less than a hop less a
// block, so a spectrum is taken before the next falls due.
constexpr int MostChunk = 512;

// The squelch: a steady tone stands this far (dB) over the median of the
// averaged spectrum, or the envelope's peak this many times its noise floor.
constexpr double OpenProminence = 10, CloseProminence = 6;
constexpr double OpenRatio = 6, CloseRatio = 4;
constexpr double SilentLevel = 1e-5;  // an envelope peak below this is no signal
// A noise envelope below this is rounding, not noise: real noise that
// reaches SilenceFloor makes an envelope of 1e-7 or more in any window.
constexpr double NoiseFloor = 1e-9;

// Pitch tracking: a peak within this many Hz of the pitch moves it; a peak
// further away must be found at the same place this many spectra in a row.
constexpr double NudgeHz = 25;
constexpr int JumpSpectra = 8;
constexpr int FirstSpectra = 3;
// The power at the pitch is held with this decay a spectrum (about a
// second's memory) against a peak elsewhere.
constexpr double HeldDecay = 0.88;
// Once the pitch is steady (the squelch open, the strongest peak within
// NudgeHz of the pitch and SteadyProminence over the median in
// SteadySpectra spectra running), a spectrum is taken only every
// SteadyHops hops, each weighing what the hops it stands for would have;
// anything else in a spectrum brings back one every hop.
constexpr int SteadySpectra = 8;
constexpr int SteadyHops = 3;
constexpr double SteadyProminence = 23;

constexpr double WarmUpSeconds = 0.2;

// The window: this much of a dot at the received speed, within these
// bounds (s). The decision turns on and off half a window after an edge of
// a strong tone, so the longest window keeps it within 20 ms of the audio.
constexpr double WindowPerDot = 0.8;
constexpr double ShortestWindow = 0.012, LongestWindow = 0.030;

// The decision turns on above OnFraction of the tone's amplitude plus
// OnNoise of the noise's RMS, and off below OffFraction of it plus OffNoise
// of the noise: in a strong signal both at half the amplitude, so marks
// keep their length; in noise the on threshold rises further than the off
// one, so noise crests make fewer false marks and a mark holds through its
// dips.
constexpr double OnFraction = 0.5, OffFraction = 0.5;
constexpr double OnNoise = 0.55, OffNoise = 0.1;

// The noise is averaged over this long (s) of settled space; the tone's
// power moves this far towards each mark's own, down and up (fading is
// followed quickly, deepest first).
constexpr double FloorSeconds = 0.3;
constexpr double LevelDownWeight = 0.75, LevelUpWeight = 0.5;

// A margin kept on each side of where the window holds an edge; the length
// of a mark after which it is longer than any element.
constexpr double SettleSeconds = 0.004;
constexpr double LongMarkSeconds = 1.0;

// One tick of the program's timer, in seconds.
constexpr double TickSeconds = 4369.0 / 1193182.0;

// The lengths (s) the levels are smoothed over, by name.
enum Smooth { PeakInMark, PeakInSpace, SlowFloor, FallingFloor, RisingFloor, SpaceFloor, Smooths };
constexpr double SmoothingSeconds[Smooths] = {0.5, 2.0, 5.0, 0.02, 0.15, FloorSeconds};

// The zeroth modified Bessel function of the first kind (for the Kaiser
// window), by its series.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50 && term > 1e-12 * sum; k++) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Four floats side by side, as GCC and Clang keep them in one vector
// register; loaded from anywhere.
using Float4 = float __attribute__((vector_size(16)));
inline Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline float Sum4(Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }
// Likewise two floats, two doubles and four 32-bit integers.
using Float2 = float __attribute__((vector_size(8)));
using Double2 = double __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
// Every second of eight floats from p on, starting with the first.
inline Float4 Evens(const float* p) { return __builtin_shufflevector(Load4(p), Load4(p + 4), 0, 2, 4, 6); }
// The half-band filter's pairs of taps added to sum for four values in a
// row, about h, h + 2, h + 4 and h + 6, written out tap by tap in the order
// the filter of one value adds them (so both round alike).
template <int... K>
inline Float4 AddPairs(Float4 sum, const float* h, const float* tap, std::integer_sequence<int, K...>) {
  ((sum += Float4{tap[K], tap[K], tap[K], tap[K]} * (Evens(h - 2 * K - 1) + Evens(h + 2 * K + 1))), ...);
  return sum;
}

}  // namespace

struct ToneDetector::State {
  int rate = 0;

  // The decimation's first stage: a bell of 3 run - 2 taps, and the input
  // it has still to reach: the last 2 run - 2 samples of the runs before and
  // the current run so far, in one straight piece. Its second: a
  // half-band filter of halfBandPairs pairs of taps about its middle (every
  // other tap is zero), and the first stage's values it has still to reach.
  int run = 1;
  float bell[3 * MostRun - 2] = {};
  float staged[6 * MostRun] = {};
  int stagedCount = 0;
  int halfBandPairs = 1;
  // Halve(): the half-band filter over what has been staged for it.
  int (State::*halve)() = &State::Halve<1>;
  float halfBandTap[MostHalfBandPairs] = {};
  float halved[MostChunk + 4 * MostHalfBandPairs] = {};
  int halvedCount = 0;

  // The spectrum of the decimated input.
  double binHz = 0;
  int lowBin = 0, bandBins = 0;
  float ring[2 * FftSize] = {};  // twice over: the last FftSize from ringAt on
  int ringAt = 0, sinceSpectrum = 0;
  // Hops since the last spectrum, and the hops a spectrum is taken after.
  int hopsGone = 0, hopsPerSpectrum = 1;
  // A spectrum is due at the end of the block holding input sample
  // spectrumAt (counted from the start).
  bool spectrumDue = false;
  int64_t spectrumAt = 0;
  int64_t ringWritten = 0;  // values, from the start
  int64_t consumed = 0;     // input samples, from the start
  float window[FftSize];
  RealFft fft{FftSize};
  float binRe[MostBandBins], binIm[MostBandBins];
  double average[MostBandBins] = {};
  // The averaged powers as floats' bits, those of them near the last
  // median, and its bits (0 before there is one).
  int32_t scratch[MostBandBins];
  int32_t nearby[MostBandBins];
  int32_t lastMedian = 0;

  // The median of the averaged powers (as a float), digit by digit of
  // their bits from the top (non-negative floats' bits, as numbers, order
  // as the floats do): each pass counts the next 8 bits of those that agree
  // with the digits found so far, and keeps those in the middle one's
  // bucket.
  //
  // The averages move a little from one spectrum to the next, and so does
  // their median: first only those near the last are looked at, and the
  // digits are needed only when the middle one is not among them.
  float Median() {
    int count = bandBins;
    int rank = count / 2;  // of the middle one among those kept, from 0
    // Within about 9 % of the last (an eighth of a power of two).
    constexpr int32_t Near = 1 << 20;
    const int32_t low = std::max(lastMedian - Near, 0);
    const int32_t high = lastMedian > INT32_MAX - Near ? INT32_MAX : lastMedian + Near;
    // The averages as floats' bits, four at a time, and how many of them
    // lie below and near the last median (a comparison that holds is -1 in
    // each lane).
    const Int4 lowV = {low, low, low, low}, highV = {high, high, high, high};
    Int4 belowV = {}, nearV = {};
    int at = 0;
    for (; at + 4 <= count; at += 4) {
      Double2 a, b;
      std::memcpy(&a, average + at, sizeof a);
      std::memcpy(&b, average + at + 2, sizeof b);
      const Float2 fa = __builtin_convertvector(a, Float2), fb = __builtin_convertvector(b, Float2);
      const Int4 v = std::bit_cast<Int4>(__builtin_shufflevector(fa, fb, 0, 1, 2, 3));
      std::memcpy(scratch + at, &v, sizeof v);
      belowV -= v < lowV;
      nearV -= (v >= lowV) & (v < highV);
    }
    int below = (belowV[0] + belowV[1]) + (belowV[2] + belowV[3]);
    int near = (nearV[0] + nearV[1]) + (nearV[2] + nearV[3]);
    for (; at < count; at++) {
      scratch[at] = std::bit_cast<int32_t>(static_cast<float>(average[at]));
      below += scratch[at] < low;
      near += scratch[at] >= low && scratch[at] < high;
    }
    if (lastMedian > 0) {
      // The middle one among those near: only they are gathered.
      if (below <= rank && rank < below + near) {
        int kept = 0;
        for (int k = 0; k < count; k++) {
          const int32_t v = scratch[k];
          nearby[kept] = v;
          kept += static_cast<uint32_t>(v - low) < static_cast<uint32_t>(high - low);
        }
        std::nth_element(nearby, nearby + (rank - below), nearby + kept);
        lastMedian = nearby[rank - below];
        return std::bit_cast<float>(lastMedian);
      }
    }
    uint32_t found = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      int bucket[256] = {};
      for (int k = 0; k < count; k++) bucket[(static_cast<uint32_t>(scratch[k]) >> shift) & 0xff]++;
      uint32_t digit = 0;
      while (rank >= bucket[digit]) rank -= bucket[digit++];
      found |= digit << shift;
      int kept = 0;
      for (int k = 0; k < count; k++) {
        scratch[kept] = scratch[k];
        kept += ((static_cast<uint32_t>(scratch[k]) >> shift) & 0xff) == digit;
      }
      count = kept;
    }
    lastMedian = static_cast<int32_t>(found);
    return std::bit_cast<float>(found);
  }
  int spectra = 0;  // taken so far, up to 1 / SpectrumAverage
  int steadySpectra = 0;  // in a row that found the pitch steady
  int spectrumHops = 1;   // the hops the spectrum being taken stands for
  double prominence = 0;  // dB
  double pitchHeld = 0;   // the averaged power at the pitch, held and decaying
  int spectrumHop = 512;  // decimated samples between spectra

  // The mixer: the phasor at the block's first sample, and the turns of
  // the samples after it (turn[j] = step^j) as a table; a block turns it by
  // blockTurn.
  std::complex<double> phasor{1, 0}, blockTurn{1, 0};
  float turnRe[MostBlockSamples] = {}, turnIm[MostBlockSamples] = {};
  bool fixedPitch = false;
  double pitch = 0;
  double candidate = 0;
  int candidateCount = 0;

  // Blocks of blockSamples mixed-down input samples; the envelope is the
  // sum of the last windowBlocks of them.
  int blockSamples = 8;
  double decisionSeconds = 0.001;
  int inBlock = 0;
  // The block's samples while it is not yet whole (when it began in an
  // earlier input), and its sums once it is.
  float pending[MostBlockSamples] = {};
  double blockRe = 0, blockIm = 0, blockPower = 0;
  std::complex<double> blocks[MostBlocks] = {};
  int blockAt = 0;
  int sinceExact = 0;
  int windowBlocks = 32;
  std::complex<double> windowSum{0, 0};
  double envelopeScale = 0;  // from the window's sum to the tone's amplitude
  // What follows from the window's length: the samples of a quiet window,
  // the holds of a mark's and a space's values and the decisions after a
  // change from which they count, the decisions before a space is heard,
  // and the running sum's noise bandwidth over 2500 Hz.
  int64_t quietSamples = 0;
  int markHold = 0, spaceHold = 0, heardAfter = 0;
  double markCountsAfter = 0, spaceCountsAfter = 0;
  double bandwidthShare = 0;

  void SetWindow(int length) {
    windowBlocks = length;
    // The mixer halves a real tone's amplitude.
    envelopeScale = 2.0 / (windowBlocks * blockSamples);
    quietSamples = int64_t{windowBlocks} * blockSamples;
    markHold = static_cast<int>((1 - OffFraction) * windowBlocks) + settleBlocks;
    markCountsAfter = markHold + (1 - OnFraction) * windowBlocks + settleBlocks;
    spaceHold = static_cast<int>(OnFraction * windowBlocks) + settleBlocks;
    spaceCountsAfter = spaceHold + OffFraction * windowBlocks + settleBlocks;
    heardAfter = windowBlocks + settleBlocks;
    bandwidthShare = 1 / (windowBlocks * decisionSeconds) / 2500;
    SumWindow();
  }

  // The decision.
  double noise = 0, noisePower = 0;  // the envelope's mean and power in spaces
  double peak = 0;
  double markPower = 0;  // the envelope's power in marks
  double markSum = 0;    // of this mark's powers counted so far
  double markHighest = 0;  // this mark's highest envelope
  int markCount = 0;
  // Values waiting out a hold (at most MostBlocks decisions) before they
  // count, oldest first.
  struct Held {
    double value[MostBlocks];
    int count = 0, first = 0;
    // Adds v; returns true with the oldest in out once it has waited hold
    // decisions.
    bool Push(double v, int hold, double& out) {
      if (count < hold) {
        value[(first + count++) & BlockMask] = v;
        return false;
      }
      out = value[first];
      value[(first + count) & BlockMask] = v;
      first = (first + 1) & BlockMask;
      return true;
    }
  } held;
  bool raw = false, squelch = false;
  int sinceChange = 0;  // decisions since raw last changed
  int warmUp = 0;  // decisions still to go before the noise floor is known
  // WarmUpSeconds, SettleSeconds and LongMarkSeconds in decisions.
  int warmUpBlocks = 0, settleBlocks = 1, longMark = 0;
  int lastTicks = -1;

  // Samples in a row below SilenceFloor, and the run that makes the input
  // silent. The last settled space held something (the noise can be
  // measured), or nothing.
  int64_t quietRun = 0, silentSamples = 0;
  bool spaceHeard = false;
  // The input has been silent: decisions to go before the noise is taken
  // afresh from what it holds now (0: not waiting).
  bool afterSilence = false;
  int reseedIn = 0;

  // The figure last worked out, and the range of the ratio it stands for:
  // a ratio within it needs no logarithm.
  int snrDb = NoSnr;
  double snrLow = 0, snrHigh = -1;

  // 1 - exp(-decisionSeconds / seconds) for the lengths used, worked out
  // once.
  double smoothing[Smooths] = {};

  // The sum of the last windowBlocks blocks, from the blocks themselves.
  void SumWindow() {
    windowSum = 0;
    for (int i = 1; i <= windowBlocks; i++) windowSum += blocks[(blockAt - i) & BlockMask];
    sinceExact = 0;
  }

  // The half-band filter for the runs' rate, as a Kaiser-windowed sinc:
  // long enough for its stopband to begin where the halved rate folds the
  // top of the search band back.
  void DesignDecimation() {
    run = rate / 8000;
    // Three boxes of run ones, one over the other.
    double box[3 * MostRun - 2] = {};
    box[0] = 1;
    for (int pass = 0; pass < 3; pass++) {
      double summed[3 * MostRun - 2] = {};
      for (int i = 0; i < 3 * run - 2; i++)
        for (int j = 0; j < run && j <= i; j++) summed[i] += box[i - j];
      std::copy(summed, summed + 3 * run - 2, box);
    }
    for (int i = 0; i < 3 * run - 2; i++) bell[i] = static_cast<float>(box[i] / (run * run * run));
    stagedCount = 2 * run - 2;
    const double runRate = double(rate) / run;
    const double transition = 0.5 - 2.0 * HighestPitch / runRate;  // cycles a sample
    const int length = static_cast<int>(std::ceil((StopbandDb - 7.95) / (14.36 * transition))) + 1;
    halfBandPairs = std::clamp((length + 1 + 3) / 4, 1, MostHalfBandPairs);
    halvedCount = 4 * halfBandPairs - 2;
    halve = Halvers<0, 1, 2, 3, 4, 5, 6, 7>[halfBandPairs - 1];
    const double beta = 0.5842 * std::pow(StopbandDb - 21, 0.4) + 0.07886 * (StopbandDb - 21);
    const double middle = 2 * halfBandPairs - 1, norm = BesselI0(beta);
    double sum = 0;
    double tap[MostHalfBandPairs];
    for (int k = 0; k < halfBandPairs; k++) {
      const double t = 2 * k + 1;  // from the middle
      const double r = t / middle;
      tap[k] = std::sin(M_PI * t / 2) / (M_PI * t) * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
      sum += 2 * tap[k];
    }
    // The middle tap is a half; the rest are scaled so the average passes
    // as it is.
    for (int k = 0; k < halfBandPairs; k++) halfBandTap[k] = static_cast<float>(tap[k] * 0.5 / sum);
  }

  // Four values into the ring: at once while no hop ends among them and
  // the ring does not wrap, else one by one.
  void ToRing4(Float4 values) {
    if (sinceSpectrum + 4 < spectrumHop && ringAt + 4 <= FftSize) {
      std::memcpy(ring + ringAt, &values, sizeof values);
      std::memcpy(ring + ringAt + FftSize, &values, sizeof values);
      ringAt = ringAt + 4 == FftSize ? 0 : ringAt + 4;
      ringWritten += 4;
      sinceSpectrum += 4;
      return;
    }
    for (int i = 0; i < 4; i++) ToRing(values[i]);
  }

  // A value of the decimated input into the spectrum's ring; a spectrum
  // falls due every hop, or every few once the pitch is steady.
  void ToRing(float value) {
    ring[ringAt] = ring[ringAt + FftSize] = value;
    if (++ringAt == FftSize) ringAt = 0;
    const int64_t written = ringWritten++;
    if (++sinceSpectrum < spectrumHop) return;
    sinceSpectrum = 0;
    if (++hopsGone >= hopsPerSpectrum) {
      spectrumHops = hopsGone;
      hopsGone = 0;
      // The spectrum's input is taken now, windowed, and the spectrum itself
      // at the end of the block that holds the input sample that completed
      // this value (the value m is complete at input sample (2 m + 1) run -
      // 1).
      fft.Take(ring + ringAt, window);
      spectrumDue = true;
      spectrumAt = (2 * written + 1) * run - 1;
    }
  }

  // The bell over each run from v on that lies wholly within count values
  // (with the two runs before it), into out; returns where the first run
  // left over starts.
  int Bells(const float* v, int count, float*& out) const {
    const int span = 3 * run - 2;
    int start = 0;
    if (run == 1) {
      for (; start < count; start++) *out++ = v[start];
    } else if (run == 2) {
      // 1 3 3 1, four at a time while eleven values (to v[start + 10]) lie
      // ahead, and in the same order one at a time.
      const Float4 eighth = {0.125f, 0.125f, 0.125f, 0.125f}, threeEighths = {0.375f, 0.375f, 0.375f, 0.375f};
      for (; start + 11 <= count; start += 8, out += 4) {
        const Float4 value = eighth * (Evens(v + start) + Evens(v + start + 3)) +
                             threeEighths * (Evens(v + start + 1) + Evens(v + start + 2));
        std::memcpy(out, &value, sizeof value);
      }
      for (; start + 4 <= count; start += 2)
        *out++ = 0.125f * (v[start] + v[start + 3]) + 0.375f * (v[start + 1] + v[start + 2]);
    } else {
      for (; start + span <= count; start += run) {
        float sum = 0;
        for (int i = 0; i < span; i++) sum += bell[i] * v[start + i];
        *out++ = sum;
      }
    }
    return start;
  }

  // The input into the decimation: the bells over the runs that begin
  // in what was left of the last input (staged with the first of this
  // one), then over those in this input itself, and the half-band filter
  // over every second value of those; what is left of each is kept for the
  // next.
  void Decimate(const float* x, int n) {
    const int span = 3 * run - 2;
    float* out = halved + halvedCount;
    const int left = stagedCount, joined = std::min(n, span - 1);
    for (int i = 0; i < joined; i++) staged[left + i] = x[i];
    stagedCount += joined;
    int start = Bells(staged, stagedCount, out);
    if (joined == n) {
      // All of the input is staged.
      stagedCount -= start;
      for (int i = 0; i < stagedCount; i++) staged[i] = staged[start + i];
    } else {
      // The runs begin in the input from here on.
      start -= left;
      start += Bells(x + start, n - start, out);
      stagedCount = n - start;
      for (int i = 0; i < stagedCount; i++) staged[i] = x[start + i];
    }
    halvedCount = static_cast<int>(out - halved);
    start = (this->*halve)();
    halvedCount -= start;
    for (int i = 0; i < halvedCount; i++) halved[i] = halved[start + i];
  }

  // The half-band filter with Pairs pairs of taps either side of the middle
  // (the zeros between them left out) over every second value staged for
  // it; returns how far it has gone.
  template <int Pairs>
  int Halve() {
    constexpr int middle = 2 * Pairs - 1, length = 2 * middle + 1;
    int start = 0;
    // Four values at a time while those and the eight after them lie
    // ahead, each tap's share of the four from its place on.
    const Float4 halfway = {0.5f, 0.5f, 0.5f, 0.5f};
    for (; start + length + 7 <= halvedCount; start += 8) {
      const float* h = halved + start + middle;
      ToRing4(AddPairs(halfway * Evens(h), h, halfBandTap, std::make_integer_sequence<int, Pairs>{}));
    }
    for (; start + length <= halvedCount; start += 2) {
      const float* h = halved + start + middle;
      float sum = 0.5f * h[0];
      for (int k = 0; k < Pairs; k++) sum += halfBandTap[k] * (h[-2 * k - 1] + h[2 * k + 1]);
      ToRing(sum);
    }
    return start;
  }
  template <int... Pairs>
  static constexpr int (State::*Halvers[])() = {&State::Halve<Pairs + 1>...};

  // The samples in a row below SilenceFloor, after n more.
  void CountQuiet(const float* x, int n) {
    int last = n - 1;
    while (last >= 0 && !(std::abs(x[last]) > SilenceFloor)) last--;
    quietRun = last < 0 ? quietRun + n : n - 1 - last;
  }

};

ToneDetector::ToneDetector() = default;
ToneDetector::~ToneDetector() = default;

bool ToneDetector::Start(int rate, int fixedPitch, std::string& error) {
  s_.reset();
  tone_.store(false);
  squelch_.store(false);
  silent_.store(false);
  pitch_.store(0);
  snr_.store(NoSnr);
  if (rate < MinimumRate || rate > MaximumRate) {
    error = "sample rate " + std::to_string(rate) + " Hz is out of range (8000..192000)";
    return false;
  }
  if (fixedPitch != 0 && (fixedPitch < LowestPitch || fixedPitch > HighestPitch)) {
    error = "pitch " + std::to_string(fixedPitch) + " Hz is out of range (300..1500)";
    return false;
  }
  auto s = std::make_unique<State>();
  s->rate = rate;
  s->DesignDecimation();
  const double decimated = double(rate) / (2 * s->run);
  s->binHz = decimated / FftSize;
  s->lowBin = static_cast<int>(LowestPitch / s->binHz);
  s->bandBins = static_cast<int>(HighestPitch / s->binHz) + 1 - s->lowBin + 1;
  s->spectrumHop = static_cast<int>(std::lround(HopSeconds * decimated));
  s->blockSamples = std::clamp(static_cast<int>(std::lround(rate * BlockSeconds)), 1, MostBlockSamples);
  s->decisionSeconds = double(s->blockSamples) / rate;
  for (int i = 0; i < Smooths; i++) s->smoothing[i] = 1 - std::exp(-s->decisionSeconds / SmoothingSeconds[i]);
  for (int i = 0; i < FftSize; i++) s->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / FftSize));
  s->warmUpBlocks = static_cast<int>(std::lround(WarmUpSeconds / s->decisionSeconds));
  s->settleBlocks = std::max(1, static_cast<int>(std::lround(SettleSeconds / s->decisionSeconds)));
  s->longMark = static_cast<int>(std::lround(LongMarkSeconds / s->decisionSeconds));
  s->warmUp = s->warmUpBlocks;
  s->silentSamples = std::lround(SilentSeconds * rate);
  s_ = std::move(s);
  if (fixedPitch != 0) {
    s_->fixedPitch = true;
    SeedPitch(fixedPitch);
  }
  return true;
}

void ToneDetector::SeedPitch(double hz) {
  State& s = *s_;
  s.pitch = hz;
  // The turns within a block, from the block's first sample (a block is
  // mixed once it is whole, so a block begun when the pitch moves is mixed
  // at the new one).
  const std::complex<double> step = std::polar(1.0, -2 * M_PI * hz / s.rate);
  std::complex<double> turn{1, 0};
  for (int j = 0; j < s.blockSamples; j++) {
    s.turnRe[j] = static_cast<float>(turn.real());
    s.turnIm[j] = static_cast<float>(turn.imag());
    turn *= step;
  }
  s.blockTurn = std::polar(1.0, -2 * M_PI * hz * s.blockSamples / s.rate);
  pitch_.store(static_cast<int>(std::lround(hz)), std::memory_order_relaxed);
  pitchMoved_ = true;
}

double ToneDetector::WindowSeconds() const { return s_ ? s_->windowBlocks * s_->decisionSeconds : 0; }
double ToneDetector::SecondsPerBlock() const { return s_ ? s_->decisionSeconds : 0; }

namespace {

// The window that suits an element of the received speed, in blocks: the
// synchro makes a dash span four samples, so a dot spans 4/3 of them.
int WindowFor(int ticks, double blockSeconds) {
  double dot = std::max(ticks, 1) * TickSeconds * 4 / 3;
  double seconds = std::clamp(WindowPerDot * dot, ShortestWindow, LongestWindow);
  return std::clamp(static_cast<int>(std::lround(seconds / blockSeconds)), 1, MostBlocks);
}

}  // namespace

void ToneDetector::Process(const float* samples, int count) {
  if (!s_) return;
  State& s = *s_;
  // Chunks: each is decimated for the spectrum first, then mixed and
  // decided on in pieces that end where a block ends. Blocks are counted
  // from the start whether or not there is a pitch to mix at. A spectrum
  // runs at the end of the block its input was complete in, so a pitch it
  // moves applies from the next block on, wherever the input was divided.
  while (count > 0) {
    const int chunk = std::min(count, MostChunk);
    s.Decimate(samples, chunk);
    for (int at = 0; at < chunk;) {
      const int n = std::min(chunk - at, s.blockSamples - s.inBlock);
      s.CountQuiet(samples + at, n);
      const float* whole = samples + at;  // the block, once it is whole
      if (s.inBlock > 0 || n < s.blockSamples) {
        std::memcpy(s.pending + s.inBlock, samples + at, sizeof(float) * static_cast<size_t>(n));
        whole = s.pending;
      }
      s.inBlock += n;
      at += n;
      if (s.inBlock < s.blockSamples) break;
      s.inBlock = 0;
      if (s.pitch > 0) {
        MixBlock(whole);
        EndBlock();
      }
      if (s.spectrumDue && s.spectrumAt < s.consumed + at) {
        s.spectrumDue = false;
        TakeSpectrum();
      }
    }
    s.consumed += chunk;
    samples += chunk;
    count -= chunk;
  }
  silent_.store(s.quietRun >= s.silentSamples, std::memory_order_relaxed);
}

namespace {

// Mixes a whole block: its dot product with the table of turns, and the sum
// of its squares when that is wanted (by the block that seeds the noise
// after silence), four samples at a time and then one by one.
template <bool Power>
[[gnu::always_inline]] inline void MixInto(const float* samples, const float* re, const float* im, int count,
                                           double& outRe, double& outIm, double& outPower) {
  Float4 sumRe = {}, sumIm = {}, power = {};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const Float4 x = Load4(samples + i);
    sumRe += x * Load4(re + i);
    sumIm += x * Load4(im + i);
    if (Power) power += x * x;
  }
  float blockRe = Sum4(sumRe), blockIm = Sum4(sumIm), blockPower = Sum4(power);
  for (; i < count; i++) {
    blockRe += samples[i] * re[i];
    blockIm += samples[i] * im[i];
    if (Power) blockPower += samples[i] * samples[i];
  }
  outRe = blockRe;
  outIm = blockIm;
  outPower = blockPower;
}

}  // namespace

[[gnu::always_inline]] inline void ToneDetector::MixBlock(const float* samples) {
  State& s = *s_;
  if (s.reseedIn == 1)
    MixInto<true>(samples, s.turnRe, s.turnIm, s.blockSamples, s.blockRe, s.blockIm, s.blockPower);
  else
    MixInto<false>(samples, s.turnRe, s.turnIm, s.blockSamples, s.blockRe, s.blockIm, s.blockPower);
}

// A block is complete: its sum, turned by the phasor at its start, moves the
// window on by one, and the window's envelope is decided on.
[[gnu::always_inline]] inline void ToneDetector::EndBlock() {
  State& s = *s_;
  int ticks = elementTicks_.load(std::memory_order_relaxed);
  if (ticks != s.lastTicks) {
    s.lastTicks = ticks;
    s.SetWindow(WindowFor(ticks, s.decisionSeconds));
  }
  // The products of complex numbers written out: std::complex's own take
  // care of infinities and NaN, which cannot arise here, at a cost.
  const double sumRe = s.blockRe, sumIm = s.blockIm;
  const double pRe = s.phasor.real(), pIm = s.phasor.imag();
  const std::complex<double> block{pRe * sumRe - pIm * sumIm, pRe * sumIm + pIm * sumRe};
  s.windowSum -= s.blocks[(s.blockAt - s.windowBlocks) & BlockMask];
  s.blocks[s.blockAt] = block;
  s.windowSum += block;
  s.blockAt = (s.blockAt + 1) & BlockMask;
  if (blockSink_) {
    blockSink_(blockContext_, AudioBlock{static_cast<float>(block.real()), static_cast<float>(block.imag()), pitchMoved_});
    pitchMoved_ = false;
  }
  const double blockPower = s.blockPower;
  // The phasor turned on to the next block's start, and kept on the unit
  // circle (one step of Newton's method towards length 1 is enough for a
  // drift of a few parts in 10^16); the running sum kept exact.
  const double tRe = s.blockTurn.real(), tIm = s.blockTurn.imag();
  const double nRe = pRe * tRe - pIm * tIm, nIm = pRe * tIm + pIm * tRe;
  const double length = 0.5 * (3 - (nRe * nRe + nIm * nIm));
  s.phasor = {nRe * length, nIm * length};
  if (++s.sinceExact == MostBlocks) s.SumWindow();
  const double envelope = std::sqrt(std::norm(s.windowSum)) * s.envelopeScale;
  const bool quiet = s.quietRun >= s.quietSamples;
  const bool silent = s.quietRun >= s.silentSamples;
  if (silent) {
    s.afterSilence = true;
  } else if (s.afterSilence) {
    // A sample in this block: the next is wholly the new input's.
    s.afterSilence = false;
    s.reseedIn = 2;
  }
  FollowSilence(blockPower / s.blockSamples);
  TrackLevels(envelope);
  Decide(envelope);
  Publish(quiet, silent);
}

// Input again after silence: whatever was learnt from nothing (a floor of
// zero, on which noise would pass for a tone) gives way to the noise of the
// input's first whole block, as the envelope of white noise of that power
// (the block's mean square) would be. A tone's block seeds a floor well
// below its thresholds.
[[gnu::always_inline]] inline void ToneDetector::FollowSilence(double inputPower) {
  State& s = *s_;
  if (s.reseedIn > 0 && --s.reseedIn == 0) {
    const double summed = double(s.windowBlocks) * s.blockSamples;
    s.noise = s.peak = std::sqrt(M_PI * inputPower / summed);
    s.noisePower = 4 * inputPower / summed;
    s.raw = false;
    s.sinceChange = 0;
    s.held.count = 0;
  }
}

// The envelope's peak, and the noise and the tone measured where the window
// lies wholly in a space or a mark. The envelope rises for OnFraction of a
// window before the decision turns on, and falls for OffFraction of one
// before it turns off: each value waits that long (and a little) to be sure
// no edge followed it, and the first values after a change, still rising or
// falling, do not count.
[[gnu::always_inline]] inline void ToneDetector::TrackLevels(double envelope) {
  State& s = *s_;
  const double power = envelope * envelope;
  if (s.warmUp == s.warmUpBlocks) {
    s.noise = envelope;
    s.noisePower = power;
  }
  if (envelope > s.peak) {
    s.peak += (envelope - s.peak) * 0.3;
  } else {
    s.peak += ((s.raw ? envelope : s.noise) - s.peak) * s.smoothing[s.raw ? PeakInMark : PeakInSpace];
  }
  s.sinceChange = std::min(s.sinceChange + 1, 1 << 30);  // a tone may never stop
  double oldest = 0;
  if (s.raw) {
    s.markHighest = std::max(s.markHighest, envelope);
    if (s.held.Push(power, s.markHold, oldest) && s.sinceChange >= s.markCountsAfter) {
      s.markSum += oldest;
      s.markCount++;
    }
    if (s.sinceChange > s.longMark) {
      // A mark longer than any element: the floor follows slowly, so a
      // rise of the noise does not hold the decision on.
      s.noise += (envelope - s.noise) * s.smoothing[SlowFloor];
      s.noisePower += (power - s.noisePower) * s.smoothing[SlowFloor];
    }
  } else if (s.warmUp > 0 || !s.squelch) {
    // While the floor is being learnt it falls fast and rises slowly, so a
    // tone heard from the start does not count as noise; while the squelch
    // is shut it follows the spaces as they are. The noise's power follows
    // from its mean envelope (Rayleigh), which a tone's crests move less.
    Smooth speed = s.warmUp > 0 && envelope < s.noise ? FallingFloor : RisingFloor;
    s.noise += (envelope - s.noise) * s.smoothing[speed];
    s.noisePower = s.noise * s.noise * 4 / M_PI;
  } else {
    if (s.held.Push(envelope, s.spaceHold, oldest) && s.sinceChange >= s.spaceCountsAfter) {
      s.noise += (oldest - s.noise) * s.smoothing[SpaceFloor];
      s.noisePower += (oldest * oldest - s.noisePower) * s.smoothing[SpaceFloor];
    }
  }
}

// The envelope against thresholds from the tone's amplitude (the marks'
// power less the noise's, or the peak before a mark has been measured) and
// the noise's; a mark that ends moves the tone's level; then the squelch.
[[gnu::always_inline]] inline void ToneDetector::Decide(double envelope) {
  State& s = *s_;
  double sigma = std::sqrt(s.noisePower);
  double amplitude = s.markPower > 0 ? std::sqrt(std::max(s.markPower - s.noisePower, 0.0)) : s.peak;
  bool before = s.raw;
  if (s.warmUp > 0 || s.reseedIn > 0)
    s.raw = false;
  else if (s.raw)
    s.raw = envelope > OffFraction * amplitude + OffNoise * sigma;
  else
    s.raw = envelope > OnFraction * amplitude + OnNoise * sigma && s.peak > 2 * s.noise;
  if (s.raw != before) {
    // A mark ends: its level counts once the squelch is open (noise alone
    // makes marks too). The first is measured by its highest point, as it
    // turned on against the peak rather than a level.
    if (!s.raw && s.squelch) {
      if (s.markPower == 0)
        s.markPower = s.markHighest * s.markHighest;
      else if (s.markCount > 0) {
        double p = s.markSum / s.markCount;
        s.markPower += (p > s.markPower ? LevelUpWeight : LevelDownWeight) * (p - s.markPower);
      }
    }
    s.markHighest = 0;
    s.markSum = 0;
    s.markCount = 0;
    s.sinceChange = 0;
    s.held.count = 0;
  }
  if (s.warmUp > 0) s.warmUp--;
  // The peak's ratio to the noise (none while warming up), compared as a
  // product.
  const double noise = s.warmUp > 0 ? HUGE_VAL : std::max(s.noise, 1e-12);
  if (!s.squelch)
    s.squelch = s.pitch > 0 && s.peak > SilentLevel && (s.prominence >= OpenProminence || s.peak >= OpenRatio * noise);
  else
    s.squelch = s.peak > SilentLevel && (s.prominence >= CloseProminence || s.peak >= CloseRatio * noise);
}

// The decision, the squelch and the figure, for the other threads. A window
// of nothing makes no tone, whatever the envelope's rounding does. A space
// is heard when the input holds something once it has settled; with nothing
// in the spaces (a noiseless recording, a muted source) there is no noise
// to measure and so no figure.
[[gnu::always_inline]] inline void ToneDetector::Publish(bool quiet, bool silent) {
  State& s = *s_;
  if (!s.raw) {
    if (quiet)
      s.spaceHeard = false;
    else if (s.sinceChange >= s.heardAfter)
      s.spaceHeard = true;
  }
  tone_.store(s.raw && s.squelch && !quiet, std::memory_order_relaxed);
  squelch_.store(s.squelch && !silent, std::memory_order_relaxed);
  if (!s.squelch || silent || !s.spaceHeard) {
    snr_.store(NoSnr, std::memory_order_relaxed);
    return;
  }
  // The tone's power over the noise's, in the running sum's noise
  // bandwidth (one over its length) and then in 2500 Hz. The figure is a
  // whole number of dB, and the ratio moves slowly: the logarithm (and the
  // division) is needed only when it leaves the last figure's range.
  const double floorPower = NoiseFloor * NoiseFloor;
  const double over = s.markPower - s.noisePower, under = std::max(s.noisePower, floorPower);
  int db = -60;
  if (over > 1e-3 * under) {
    const double scaled = over * s.bandwidthShare;
    if (!(scaled > s.snrLow * under && scaled < s.snrHigh * under)) {
      s.snrDb = static_cast<int>(std::lround(10 * std::log10(scaled / under)));
      s.snrLow = std::pow(10.0, (s.snrDb - 0.5) / 10);
      s.snrHigh = std::pow(10.0, (s.snrDb + 0.5) / 10);
    }
    db = s.snrDb;
  }
  const bool measured = s.noise >= NoiseFloor && s.noisePower >= floorPower;
  snr_.store(measured ? std::max(db, -60) : NoSnr, std::memory_order_relaxed);
}

// The spectrum of the last FftSize decimated samples: the averaged power in
// the search band, and how far the pitch in use stands over the noise (for
// the squelch); then the pitch is searched for and tracked.
void ToneDetector::TakeSpectrum() {
  State& s = *s_;
  // Until the ring is half full the window is much shorter than it seems:
  // its peaks are broad and those of the noise last from one spectrum to
  // the next, so that a crest of the noise could pass for a station.
  if (s.ringWritten < FftSize / 2) return;
  s.fft.Transform();  // of the input taken when it fell due
  s.fft.Bins(s.lowBin, s.bandBins, s.binRe, s.binIm);
  // The first spectra are averaged evenly, then with SpectrumAverage for
  // each hop the spectrum stands for.
  if (s.spectra < 1 / SpectrumAverage) s.spectra++;
  const int hops = s.spectrumHops;
  const double weight =
      hops == 1 ? std::max(SpectrumAverage, 1.0 / s.spectra) : 1 - std::pow(1 - SpectrumAverage, hops);
  // Two bins at a time, in double precision as one by one.
  const Double2 weights = {weight, weight};
  int bin = 0;
  for (; bin + 2 <= s.bandBins; bin += 2) {
    Float2 re, im;
    std::memcpy(&re, s.binRe + bin, sizeof re);
    std::memcpy(&im, s.binIm + bin, sizeof im);
    const Double2 r = __builtin_convertvector(re, Double2), i = __builtin_convertvector(im, Double2);
    Double2 average;
    std::memcpy(&average, s.average + bin, sizeof average);
    average += weights * ((r * r + i * i) - average);
    std::memcpy(s.average + bin, &average, sizeof average);
  }
  for (; bin < s.bandBins; bin++) {
    double p = double(s.binRe[bin]) * s.binRe[bin] + double(s.binIm[bin]) * s.binIm[bin];
    s.average[bin] += weight * (p - s.average[bin]);
  }
  const double median = std::max(double(s.Median()), 1e-20);
  if (s.fixedPitch || s.pitch > 0) {
    // The squelch looks at the pitch in use.
    int at = static_cast<int>(std::lround(s.pitch / s.binHz)) - s.lowBin;
    at = std::clamp(at, 1, s.bandBins - 2);
    int best = at;
    for (int k = at - 1; k <= at + 1; k++)
      if (s.average[k] > s.average[best]) best = k;
    s.prominence = 10 * std::log10(std::max(s.average[best], 1e-20) / median);
    s.pitchHeld = std::max(s.average[best], s.pitchHeld * (hops == 1 ? HeldDecay : std::pow(HeldDecay, hops)));
  }
  const bool atPitch = s.fixedPitch ? s.prominence >= SteadyProminence : TrackPitch(median);
  s.steadySpectra = atPitch && s.squelch ? std::min(s.steadySpectra + 1, SteadySpectra) : 0;
  s.hopsPerSpectrum = s.steadySpectra >= SteadySpectra ? SteadyHops : 1;
}

// The strongest steady peak of the averaged spectrum: the first pitch once
// it has stood at one place for a few spectra, a nudge of the pitch when it
// lies near it, a new station when another peak stays stronger than the
// pitch's tone for long enough. Returns whether the peak stood at the
// pitch, SteadyProminence over the median.
bool ToneDetector::TrackPitch(double median) {
  State& s = *s_;
  int strongest = 1;
  for (int k = 1; k < s.bandBins - 1; k++)
    if (s.average[k] > s.average[strongest]) strongest = k;
  double prominence = 10 * std::log10(std::max(s.average[strongest], 1e-20) / median);
  if (prominence < OpenProminence) return false;
  // The peak between bins, by a parabola through the log powers.
  double a = std::log(std::max(s.average[strongest - 1], 1e-20));
  double b = std::log(std::max(s.average[strongest], 1e-20));
  double c = std::log(std::max(s.average[strongest + 1], 1e-20));
  double d = a - 2 * b + c;
  double offset = d < 0 ? 0.5 * (a - c) / d : 0;
  double hz = (s.lowBin + strongest + std::clamp(offset, -0.5, 0.5)) * s.binHz;
  bool again = std::abs(hz - s.candidate) < 2 * s.binHz;
  if (s.pitch == 0) {
    // The first pitch: the same peak in three spectra running. The spectra
    // overlap, so a crest of the noise can last for two.
    s.candidateCount = again ? s.candidateCount + 1 : 1;
    s.candidate = hz;
    if (s.candidateCount >= FirstSpectra) {
      SeedPitch(hz);
      s.prominence = prominence;
      s.candidateCount = 0;
    }
  } else if (std::abs(hz - s.pitch) <= NudgeHz) {
    SeedPitch(s.pitch + 0.5 * (hz - s.pitch));
    return prominence >= SteadyProminence;
  } else {
    if (s.average[strongest] < s.pitchHeld) {
      // Not stronger than the tone at the pitch was lately: the pitch's own
      // station only pauses.
      s.candidateCount = 0;
    } else if (again) {
      s.candidateCount++;
    } else {
      s.candidate = hz;
      s.candidateCount = 1;
    }
    if (s.candidateCount >= JumpSpectra) StartOver(hz, prominence);
  }
  return false;
}

// Another station is the strongest now: the filter moves to it and what was
// learnt of the last one is forgotten.
void ToneDetector::StartOver(double hz, double prominence) {
  State& s = *s_;
  SeedPitch(hz);
  s.prominence = prominence;
  s.pitchHeld = 0;
  std::fill(s.blocks, s.blocks + MostBlocks, std::complex<double>(0, 0));
  s.windowSum = 0;
  s.noise = s.noisePower = s.peak = s.markPower = s.markSum = s.markHighest = 0;
  s.markCount = 0;
  s.held.count = 0;
  s.raw = false;
  s.candidateCount = 0;
  s.warmUp = s.warmUpBlocks;
}

}  // namespace audio
