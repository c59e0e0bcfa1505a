// The tone detector's stages: the spectrum that finds the pitch and feeds
// the squelch, the mixer and running sums at the pitch, and the envelope
// decision.
#include "audio/tone_detector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <mutex>

namespace audio {

namespace {

// The spectrum is taken of the input averaged in runs of rate / 8000
// samples, rounded down (a rate of 8000 to 16000 Hz), FftSize of them: 0.26
// to 0.51 s, bins of 2 to 4 Hz.
constexpr int SpectrumRate = 8000;
constexpr int FftSize = 4096;
constexpr double HopSeconds = 0.128;  // a spectrum this often
// The search band's bins at the finest bins there are (8000 Hz).
constexpr int MostBandBins = int(HighestPitch * FftSize / SpectrumRate) + 2;
constexpr double SpectrumAverage = 0.25;  // per spectrum: about half a second

// Blocks: the mixed-down input summed over about 1 ms; the running sum of
// the last few blocks is the envelope's filter.
constexpr int MostBlocks = 64;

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

constexpr int WarmUp = 200;  // decisions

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

// A margin (decisions) kept on each side of where the window holds an
// edge; the decisions of a mark after which it is longer than any element.
constexpr int SettleBlocks = 4;
constexpr int LongMark = 1000;

// One tick of the program's timer, in seconds.
constexpr double TickSeconds = 4369.0 / 1193182.0;

std::mutex fftwPlanning;  // FFTW's planner is not thread-safe

}  // namespace

struct ToneDetector::State {
  int rate = 0;

  // The spectrum.
  int spectrumRun = 1;  // input samples summed into one
  double binHz = 0;
  int lowBin = 0, bandBins = 0;
  float runSum = 0;
  int runCount = 0;
  float ring[FftSize] = {};
  int ringAt = 0, sinceSpectrum = 0;
  float window[FftSize];
  float* fftIn = nullptr;
  fftwf_complex* fftOut = nullptr;
  fftwf_plan plan = nullptr;
  double average[MostBandBins] = {};
  double scratch[MostBandBins];
  int spectra = 0;  // taken so far, up to 1 / SpectrumAverage
  double prominence = 0;  // dB
  double pitchHeld = 0;   // the averaged power at the pitch, held and decaying
  int spectrumHop = 1024;  // summed runs between spectra

  // The mixer: the phasor turns by step each input sample.
  std::complex<double> phasor{1, 0}, step{1, 0};
  bool fixedPitch = false;
  double pitch = 0;
  double candidate = 0;
  int candidateCount = 0;

  // Blocks of blockSamples mixed-down input samples; the envelope is the
  // sum of the last windowBlocks of them.
  int blockSamples = 8;
  double decisionSeconds = 0.001;
  int inBlock = 0;
  std::complex<double> blockSum{0, 0};
  std::complex<double> blocks[MostBlocks] = {};
  int blockAt = 0;
  int sinceExact = 0;
  int windowBlocks = 32;
  std::complex<double> windowSum{0, 0};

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
        value[(first + count++) % MostBlocks] = v;
        return false;
      }
      out = value[first];
      value[(first + count) % MostBlocks] = v;
      first = (first + 1) % MostBlocks;
      return true;
    }
  } held;
  bool raw = false, squelch = false;
  int sinceChange = 0;  // decisions since raw last changed
  int warmUp = 0;  // decisions still to go before the noise floor is known
  int lastTicks = -1;

  // Samples in a row below SilenceFloor, and the run that makes the input
  // silent. The last settled space held something (the noise can be
  // measured), or nothing.
  int64_t quietRun = 0, silentSamples = 0;
  bool spaceHeard = false;
  // The input has been silent: decisions to go before the noise is taken
  // afresh from what it holds now (0: not waiting), and the mean square of
  // the block's input.
  bool afterSilence = false;
  int reseedIn = 0;
  double blockPower = 0;

  // 1 - exp(-decisionSeconds / seconds) for the few lengths used, worked
  // out once.
  double smoothing[6] = {};
  static constexpr double SmoothingSeconds[6] = {0.5, 2.0, 5.0, 0.02, 0.15, FloorSeconds};
  void SetSmoothing() {
    for (int i = 0; i < 6; i++) smoothing[i] = 1 - std::exp(-decisionSeconds / SmoothingSeconds[i]);
  }
  double Smoothing(double seconds) const {
    for (int i = 0; i < 6; i++)
      if (SmoothingSeconds[i] == seconds) return smoothing[i];
    return 1 - std::exp(-decisionSeconds / seconds);
  }

  // The sum of the last windowBlocks blocks, from the blocks themselves.
  void SumWindow() {
    windowSum = 0;
    for (int i = 1; i <= windowBlocks; i++) windowSum += blocks[(blockAt + MostBlocks - i) % MostBlocks];
    sinceExact = 0;
  }

  ~State() {
    if (plan) {
      std::lock_guard<std::mutex> hold(fftwPlanning);
      fftwf_destroy_plan(plan);
    }
    if (fftIn) fftwf_free(fftIn);
    if (fftOut) fftwf_free(fftOut);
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
  s->spectrumRun = rate / SpectrumRate;
  s->binHz = double(rate) / s->spectrumRun / FftSize;
  s->lowBin = static_cast<int>(LowestPitch / s->binHz);
  s->bandBins = static_cast<int>(HighestPitch / s->binHz) + 1 - s->lowBin + 1;
  s->spectrumHop = static_cast<int>(std::lround(HopSeconds * rate / s->spectrumRun));
  s->blockSamples = std::max(1, static_cast<int>(std::lround(rate / 1000.0)));
  s->decisionSeconds = double(s->blockSamples) / rate;
  s->SetSmoothing();
  for (int i = 0; i < FftSize; i++) s->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / FftSize));
  s->fftIn = fftwf_alloc_real(FftSize);
  s->fftOut = fftwf_alloc_complex(FftSize / 2 + 1);
  if (s->fftIn && s->fftOut) {
    std::lock_guard<std::mutex> hold(fftwPlanning);
    s->plan = fftwf_plan_dft_r2c_1d(FftSize, s->fftIn, s->fftOut, FFTW_ESTIMATE);
  }
  if (!s->plan) {
    error = "cannot set up the detector's spectrum";
    return false;
  }
  s->warmUp = WarmUp;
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
  s.step = std::polar(1.0, -2 * M_PI * hz / s.rate);
  pitch_.store(static_cast<int>(std::lround(hz)), std::memory_order_relaxed);
}

double ToneDetector::WindowSeconds() const { return s_ ? s_->windowBlocks * s_->decisionSeconds : 0; }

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

  // The spectrum of the last FftSize summed runs: the averaged power in
  // the search band, its strongest steady peak, and how far that stands
  // over the noise.
  auto spectrum = [&] {
    // The ring from its oldest run on, in two straight pieces.
    const int tail = FftSize - s.ringAt;
    for (int i = 0; i < tail; i++) s.fftIn[i] = s.ring[s.ringAt + i] * s.window[i];
    for (int i = tail; i < FftSize; i++) s.fftIn[i] = s.ring[i - tail] * s.window[i];
    fftwf_execute(s.plan);
    // The first spectra are averaged evenly, then with SpectrumAverage.
    if (s.spectra < 1 / SpectrumAverage) s.spectra++;
    const double weight = std::max(SpectrumAverage, 1.0 / s.spectra);
    for (int k = 0; k < s.bandBins; k++) {
      const fftwf_complex& x = s.fftOut[s.lowBin + k];
      double p = double(x[0]) * x[0] + double(x[1]) * x[1];
      s.average[k] += weight * (p - s.average[k]);
    }
    std::copy(s.average, s.average + s.bandBins, s.scratch);
    std::nth_element(s.scratch, s.scratch + s.bandBins / 2, s.scratch + s.bandBins);
    double median = std::max(s.scratch[s.bandBins / 2], 1e-20);
    int best = 0;
    if (s.fixedPitch || s.pitch > 0) {
      // The squelch looks at the pitch in use.
      int at = static_cast<int>(std::lround(s.pitch / s.binHz)) - s.lowBin;
      at = std::clamp(at, 1, s.bandBins - 2);
      best = at;
      for (int k = at - 1; k <= at + 1; k++)
        if (s.average[k] > s.average[best]) best = k;
      s.prominence = 10 * std::log10(std::max(s.average[best], 1e-20) / median);
      s.pitchHeld = std::max(s.average[best], s.pitchHeld * HeldDecay);
    }
    if (s.fixedPitch) return;
    int strongest = 1;
    for (int k = 1; k < s.bandBins - 1; k++)
      if (s.average[k] > s.average[strongest]) strongest = k;
    double prominence = 10 * std::log10(std::max(s.average[strongest], 1e-20) / median);
    if (prominence < OpenProminence) return;
    // The peak between bins, by a parabola through the log powers.
    double a = std::log(std::max(s.average[strongest - 1], 1e-20));
    double b = std::log(std::max(s.average[strongest], 1e-20));
    double c = std::log(std::max(s.average[strongest + 1], 1e-20));
    double d = a - 2 * b + c;
    double offset = d < 0 ? 0.5 * (a - c) / d : 0;
    double hz = (s.lowBin + strongest + std::clamp(offset, -0.5, 0.5)) * s.binHz;
    bool again = std::abs(hz - s.candidate) < 2 * s.binHz;
    if (s.pitch == 0) {
      // The first pitch: the same peak in three spectra running. The
      // spectra overlap, so a crest of the noise can last for two.
      s.candidateCount = again ? s.candidateCount + 1 : 1;
      s.candidate = hz;
      if (s.candidateCount >= FirstSpectra) {
        SeedPitch(hz);
        s.prominence = prominence;
        s.candidateCount = 0;
      }
    } else if (std::abs(hz - s.pitch) <= NudgeHz) {
      SeedPitch(s.pitch + 0.5 * (hz - s.pitch));
    } else {
      if (s.average[strongest] < s.pitchHeld) {
        // Not stronger than the tone at the pitch was lately: the pitch's
        // own station only pauses.
        s.candidateCount = 0;
      } else if (again) {
        s.candidateCount++;
      } else {
        s.candidate = hz;
        s.candidateCount = 1;
      }
      if (s.candidateCount >= JumpSpectra) {
        // Another station is the strongest now: start over on it.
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
        s.warmUp = WarmUp;
      }
    }
  };

  // The envelope against thresholds from the tone's amplitude and the
  // noise's.
  auto decide = [&](double envelope, double inputPower) {
    const int window = s.windowBlocks;
    double power = envelope * envelope;
    // Input again after silence: whatever was learnt from nothing (a floor
    // of zero, on which noise would pass for a tone) gives way to the noise
    // of the input's first whole block, as the envelope of white noise of
    // that power would be. A tone's block seeds a floor well below its
    // thresholds.
    const bool quiet = s.quietRun >= int64_t{window} * s.blockSamples;
    const bool silent = s.quietRun >= s.silentSamples;
    if (silent) {
      s.afterSilence = true;
    } else if (s.afterSilence) {
      // A sample in this block: the next is wholly the new input's.
      s.afterSilence = false;
      s.reseedIn = 2;
    }
    if (s.reseedIn > 0 && --s.reseedIn == 0) {
      const double summed = double(window) * s.blockSamples;
      s.noise = s.peak = std::sqrt(M_PI * inputPower / summed);
      s.noisePower = 4 * inputPower / summed;
      s.raw = false;
      s.sinceChange = 0;
      s.held.count = 0;
    }
    if (s.warmUp == WarmUp) {
      s.noise = envelope;
      s.noisePower = power;
    }
    if (envelope > s.peak) {
      s.peak += (envelope - s.peak) * 0.3;
    } else {
      s.peak += ((s.raw ? envelope : s.noise) - s.peak) * s.Smoothing(s.raw ? 0.5 : 2.0);
    }
    // The noise and the tone are measured where the window lies wholly in
    // a space or a mark. The envelope rises for OnFraction of a window
    // before the decision turns on, and falls for OffFraction of one
    // before it turns off: each value waits that long (and a little) to be
    // sure no edge followed it, and the first values after a change, still
    // rising or falling, do not count.
    s.sinceChange = std::min(s.sinceChange + 1, 1 << 30);  // a tone may never stop
    double oldest = 0;
    if (s.raw) {
      s.markHighest = std::max(s.markHighest, envelope);
      int hold = static_cast<int>((1 - OffFraction) * window) + SettleBlocks;
      if (s.held.Push(power, hold, oldest) && s.sinceChange - hold >= (1 - OnFraction) * window + SettleBlocks) {
        s.markSum += oldest;
        s.markCount++;
      }
      if (s.sinceChange > LongMark) {
        // A mark longer than any element: the floor follows slowly, so a
        // rise of the noise does not hold the decision on.
        s.noise += (envelope - s.noise) * s.Smoothing(5.0);
        s.noisePower += (power - s.noisePower) * s.Smoothing(5.0);
      }
    } else if (s.warmUp > 0 || !s.squelch) {
      // While the floor is being learnt it falls fast and rises slowly, so
      // a tone heard from the start does not count as noise; while the
      // squelch is shut it follows the spaces as they are.
      // The noise's power follows from its mean envelope (Rayleigh), which
      // a tone's crests move less.
      double seconds = s.warmUp > 0 && envelope < s.noise ? 0.02 : 0.15;
      s.noise += (envelope - s.noise) * s.Smoothing(seconds);
      s.noisePower = s.noise * s.noise * 4 / M_PI;
    } else {
      int hold = static_cast<int>(OnFraction * window) + SettleBlocks;
      if (s.held.Push(envelope, hold, oldest) && s.sinceChange - hold >= OffFraction * window + SettleBlocks) {
        s.noise += (oldest - s.noise) * s.Smoothing(FloorSeconds);
        s.noisePower += (oldest * oldest - s.noisePower) * s.Smoothing(FloorSeconds);
      }
    }
    // The tone's amplitude: the marks' power less the noise's, or the peak
    // before a mark has been measured.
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
      // A mark ends: its level counts once the squelch is open (noise
      // alone makes marks too). The first is measured by its highest
      // point, as it turned on against the peak rather than a level.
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
    double ratio = s.warmUp > 0 ? 0 : s.peak / std::max(s.noise, 1e-12);
    if (!s.squelch)
      s.squelch = s.pitch > 0 && s.peak > SilentLevel && (s.prominence >= OpenProminence || ratio >= OpenRatio);
    else
      s.squelch = s.peak > SilentLevel && (s.prominence >= CloseProminence || ratio >= CloseRatio);
    // A window of nothing makes no tone, whatever the envelope's rounding
    // does. A space is heard when the input holds something once it has
    // settled; with nothing in the spaces (a noiseless recording, a muted
    // source) there is no noise to measure and so no figure.
    if (!s.raw) {
      if (quiet)
        s.spaceHeard = false;
      else if (s.sinceChange >= window + SettleBlocks)
        s.spaceHeard = true;
    }
    tone_.store(s.raw && s.squelch && !quiet, std::memory_order_relaxed);
    squelch_.store(s.squelch && !silent, std::memory_order_relaxed);
    if (!s.squelch || silent || !s.spaceHeard) {
      snr_.store(NoSnr, std::memory_order_relaxed);
    } else {
      // The running sum's noise bandwidth is one over its length.
      double bandwidth = 1 / (window * s.decisionSeconds);
      const double floorPower = NoiseFloor * NoiseFloor;
      double r = (s.markPower - s.noisePower) / std::max(s.noisePower, floorPower);
      int db = r > 1e-3 ? static_cast<int>(std::lround(10 * std::log10(r * bandwidth / 2500))) : -60;
      bool measured = s.noise >= NoiseFloor && s.noisePower >= floorPower;
      snr_.store(measured ? std::max(db, -60) : NoSnr, std::memory_order_relaxed);
    }
  };

  // A block is complete: the window moves on by one.
  auto endBlock = [&] {
    int ticks = elementTicks_.load(std::memory_order_relaxed);
    if (ticks != s.lastTicks) {
      s.lastTicks = ticks;
      s.windowBlocks = WindowFor(ticks, s.decisionSeconds);
      s.SumWindow();
    }
    s.windowSum -= s.blocks[(s.blockAt + MostBlocks - s.windowBlocks) % MostBlocks];
    s.blocks[s.blockAt] = s.blockSum;
    s.windowSum += s.blockSum;
    s.blockAt = (s.blockAt + 1) % MostBlocks;
    s.blockSum = 0;
    // The phasor kept on the unit circle, the running sum kept exact.
    s.phasor /= std::abs(s.phasor);
    if (++s.sinceExact == MostBlocks) s.SumWindow();
    // The mixer halves a real tone's amplitude.
    decide(2 * std::abs(s.windowSum) / (s.windowBlocks * s.blockSamples), s.blockPower / s.blockSamples);
    s.blockPower = 0;
  };

  // The samples, with what changes on each kept in locals; the stages
  // above read and write the state itself, so it is handed back to them
  // and taken again around each call.
  int64_t quietRun = s.quietRun;
  float runSum = s.runSum;
  int runCount = s.runCount;
  double re = s.phasor.real(), im = s.phasor.imag();
  double sumRe = s.blockSum.real(), sumIm = s.blockSum.imag();
  double blockPower = s.blockPower;
  int inBlock = s.inBlock;
  const int spectrumRun = s.spectrumRun, blockSamples = s.blockSamples;
  const float runScale = static_cast<float>(spectrumRun);
  for (int i = 0; i < count; i++) {
    const float x = samples[i];
    quietRun = std::abs(x) > SilenceFloor ? 0 : quietRun + 1;
    runSum += x;
    if (++runCount == spectrumRun) {
      s.ring[s.ringAt] = runSum / runScale;
      s.ringAt = (s.ringAt + 1) % FftSize;
      runSum = 0;
      runCount = 0;
      if (++s.sinceSpectrum == s.spectrumHop) {
        s.sinceSpectrum = 0;
        s.quietRun = quietRun;
        s.phasor = {re, im};
        spectrum();
        re = s.phasor.real();
        im = s.phasor.imag();
      }
    }
    if (s.pitch == 0) continue;
    const double v = x;
    sumRe += v * re;
    sumIm += v * im;
    blockPower += v * x;
    // The phasor turns by step (a complex product, as std::complex makes
    // it for numbers that are not NaN).
    const double stepRe = s.step.real(), stepIm = s.step.imag();
    const double turnedRe = re * stepRe - im * stepIm, turnedIm = re * stepIm + im * stepRe;
    re = turnedRe;
    im = turnedIm;
    if (++inBlock == blockSamples) {
      inBlock = 0;
      s.quietRun = quietRun;
      s.phasor = {re, im};
      s.blockSum = {sumRe, sumIm};
      s.blockPower = blockPower;
      endBlock();
      re = s.phasor.real();
      im = s.phasor.imag();
      sumRe = s.blockSum.real();
      sumIm = s.blockSum.imag();
      blockPower = s.blockPower;
    }
  }
  s.quietRun = quietRun;
  s.runSum = runSum;
  s.runCount = runCount;
  s.phasor = {re, im};
  s.blockSum = {sumRe, sumIm};
  s.blockPower = blockPower;
  s.inBlock = inBlock;
  silent_.store(s.quietRun >= s.silentSamples, std::memory_order_relaxed);
}

}  // namespace audio
