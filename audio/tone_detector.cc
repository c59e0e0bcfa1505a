// The tone detector's stages: resampling to the work rate, the spectrum
// that finds the pitch and feeds the squelch, the mixer and low-pass at the
// pitch, and the envelope decision.
#include "audio/tone_detector.h"

#include <complex>
// liquid.h takes std::complex<float> for its complex type when <complex>
// comes first.
#include <fftw3.h>
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// liquid-dsp 1.5.0 keeps one 72-byte search object of its resampler design
// when a resampler is made; it is the library's, made once a resampler.
extern "C" const char* __lsan_default_suppressions() { return "leak:qs1dsearch_create\n"; }
#endif

namespace audio {

namespace {

constexpr int FftSize = 4096;           // 0.512 s at the work rate: 1.95 Hz bins
constexpr int FftHop = 1024;            // a spectrum every 128 ms
constexpr double BinHz = double(WorkRate) / FftSize;
constexpr int LowBin = int(LowestPitch / BinHz);
constexpr int HighBin = int(HighestPitch / BinHz) + 1;
constexpr int BandBins = HighBin - LowBin + 1;
constexpr double SpectrumAverage = 0.25;  // per spectrum: about half a second

constexpr int DecisionStep = 8;  // work samples per decision: 1 ms
constexpr double DecisionSeconds = double(DecisionStep) / WorkRate;

// Low-pass cutoffs (Hz) of the filters made at the start; the one used is
// the narrowest that passes an element at the received speed. The
// narrowest still lets the decision follow within 20 ms.
constexpr double Cutoffs[] = {20, 28, 36, 48, 64};
constexpr int CutoffCount = sizeof Cutoffs / sizeof Cutoffs[0];
constexpr int FilterOrder = 2;
// Noise bandwidth of the order-2 Butterworth low-pass over its cutoff.
const double NoiseBandwidthFactor = (M_PI / (2 * FilterOrder)) / std::sin(M_PI / (2 * FilterOrder));

// The squelch: a steady tone stands this far (dB) over the median of the
// averaged spectrum, or the envelope's peak this many times its noise floor.
constexpr double OpenProminence = 10, CloseProminence = 6;
constexpr double OpenRatio = 6, CloseRatio = 4;
constexpr double SilentLevel = 1e-5;  // an envelope peak below this is no signal

// Pitch tracking: a peak within this many Hz of the pitch moves it; a peak
// further away must be found at the same place this many spectra in a row.
constexpr double NudgeHz = 25;
constexpr int JumpSpectra = 8;

constexpr int WarmUp = 200;  // decisions

// The powers for the signal-to-noise ratio are counted this many
// decisions late, and only when the decision has not changed meanwhile:
// the envelope is already rising (falling) for some milliseconds before the
// decision turns on (off), and those would count the tone as noise.
constexpr int PowerHold = 32;

constexpr double Smoothing(double seconds) { return 1 - std::exp(-DecisionSeconds / seconds); }

// One tick of the program's timer, in seconds.
constexpr double TickSeconds = 4369.0 / 1193182.0;

std::mutex fftwPlanning;  // FFTW's planner is not thread-safe

}  // namespace

struct ToneDetector::State {
  // Resampling.
  msresamp_rrrf resampler = nullptr;
  float work[2048];

  // The spectrum.
  float ring[FftSize] = {};
  int ringAt = 0, sinceSpectrum = 0;
  float window[FftSize];
  float* fftIn = nullptr;
  fftwf_complex* fftOut = nullptr;
  fftwf_plan plan = nullptr;
  double average[BandBins] = {};
  double scratch[BandBins];
  bool averageValid = false;
  double prominence = 0;  // dB

  // Mixer and filters.
  nco_crcf nco = nullptr;
  iirfilt_crcf filters[CutoffCount] = {};
  int band = 0;
  bool fixedPitch = false;
  double pitch = 0;
  double candidate = 0;
  int candidateCount = 0;

  // The decision.
  int step = 0;
  double noise = 0, peak = 0;
  double markPower = 0, spacePower = 0;
  // Powers waiting out PowerHold before they count, oldest first.
  struct Held {
    double power[PowerHold];
    int count = 0, first = 0;
    // Adds power; returns true with the oldest in out once it has waited.
    bool Push(double p, double& out) {
      if (count < PowerHold) {
        power[(first + count++) % PowerHold] = p;
        return false;
      }
      out = power[first];
      power[first] = p;
      first = (first + 1) % PowerHold;
      return true;
    }
  } heldMark, heldSpace;
  bool raw = false, squelch = false;
  int sinceChange = 0;  // decisions since raw last changed
  int warmUp = 0;  // decisions still to go before the noise floor is known
  int lastTicks = -1;

  ~State() {
    if (resampler) msresamp_rrrf_destroy(resampler);
    if (plan) {
      std::lock_guard<std::mutex> hold(fftwPlanning);
      fftwf_destroy_plan(plan);
    }
    if (fftIn) fftwf_free(fftIn);
    if (fftOut) fftwf_free(fftOut);
    if (nco) nco_crcf_destroy(nco);
    for (iirfilt_crcf& f : filters)
      if (f) iirfilt_crcf_destroy(f);
  }
};

ToneDetector::ToneDetector() = default;
ToneDetector::~ToneDetector() = default;

bool ToneDetector::Start(int rate, int fixedPitch, std::string& error) {
  s_.reset();
  tone_.store(false);
  pitch_.store(0);
  snr_.store(-100);
  if (rate < MinimumRate || rate > MaximumRate) {
    error = "sample rate " + std::to_string(rate) + " Hz is out of range (8000..192000)";
    return false;
  }
  if (fixedPitch != 0 && (fixedPitch < LowestPitch || fixedPitch > HighestPitch)) {
    error = "pitch " + std::to_string(fixedPitch) + " Hz is out of range (300..1500)";
    return false;
  }
  auto s = std::make_unique<State>();
  if (rate != WorkRate) {
    s->resampler = msresamp_rrrf_create(static_cast<float>(double(WorkRate) / rate), 60);
    if (!s->resampler) {
      error = "cannot set up the resampler";
      return false;
    }
  }
  for (int i = 0; i < FftSize; i++) s->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / FftSize));
  s->fftIn = fftwf_alloc_real(FftSize);
  s->fftOut = fftwf_alloc_complex(FftSize / 2 + 1);
  {
    std::lock_guard<std::mutex> hold(fftwPlanning);
    s->plan = fftwf_plan_dft_r2c_1d(FftSize, s->fftIn, s->fftOut, FFTW_ESTIMATE);
  }
  s->nco = nco_crcf_create(LIQUID_NCO);
  for (int i = 0; i < CutoffCount; i++)
    s->filters[i] = iirfilt_crcf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS,
                                                  FilterOrder, static_cast<float>(Cutoffs[i] / WorkRate), 0, 1, 40);
  if (!s->fftIn || !s->fftOut || !s->plan || !s->nco) {
    error = "cannot set up the detector's filters";
    return false;
  }
  for (iirfilt_crcf f : s->filters)
    if (!f) {
      error = "cannot set up the detector's filters";
      return false;
    }
  s->warmUp = WarmUp;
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
  nco_crcf_set_frequency(s.nco, static_cast<float>(2 * M_PI * hz / WorkRate));
  pitch_.store(static_cast<int>(std::lround(hz)), std::memory_order_relaxed);
}

double ToneDetector::CutoffHz() const { return s_ ? Cutoffs[s_->band] : 0; }

double ToneDetector::ResamplerDelaySeconds() const {
  return s_ && s_->resampler ? msresamp_rrrf_get_delay(s_->resampler) / WorkRate : 0;
}

namespace {

// The band whose cutoff suits an element of the received speed: the
// synchro makes a dash span four samples, so a dot spans 4/3 of them.
int BandFor(int ticks) {
  double dot = std::max(ticks, 1) * TickSeconds * 4 / 3;
  double want = 0.75 / dot;
  int band = 0;
  while (band + 1 < CutoffCount && Cutoffs[band] < want) band++;
  return band;
}

}  // namespace

void ToneDetector::Process(const float* samples, int count) {
  if (!s_) return;
  State& s = *s_;

  // The spectrum of the last FftSize work samples: the averaged power in
  // the search band, its strongest steady peak, and how far that stands
  // over the noise.
  auto spectrum = [&] {
    for (int i = 0; i < FftSize; i++) s.fftIn[i] = s.ring[(s.ringAt + i) % FftSize] * s.window[i];
    fftwf_execute(s.plan);
    for (int k = 0; k < BandBins; k++) {
      const fftwf_complex& x = s.fftOut[LowBin + k];
      double p = double(x[0]) * x[0] + double(x[1]) * x[1];
      s.average[k] = s.averageValid ? s.average[k] + SpectrumAverage * (p - s.average[k]) : p;
    }
    s.averageValid = true;
    std::copy(s.average, s.average + BandBins, s.scratch);
    std::nth_element(s.scratch, s.scratch + BandBins / 2, s.scratch + BandBins);
    double median = std::max(s.scratch[BandBins / 2], 1e-20);
    int best = 0;
    if (s.fixedPitch || s.pitch > 0) {
      // The squelch looks at the pitch in use.
      int at = static_cast<int>(std::lround(s.pitch / BinHz)) - LowBin;
      at = std::clamp(at, 1, BandBins - 2);
      best = at;
      for (int k = at - 1; k <= at + 1; k++)
        if (s.average[k] > s.average[best]) best = k;
      s.prominence = 10 * std::log10(std::max(s.average[best], 1e-20) / median);
    }
    if (s.fixedPitch) return;
    int strongest = 1;
    for (int k = 1; k < BandBins - 1; k++)
      if (s.average[k] > s.average[strongest]) strongest = k;
    double prominence = 10 * std::log10(std::max(s.average[strongest], 1e-20) / median);
    if (prominence < OpenProminence) return;
    // The peak between bins, by a parabola through the log powers.
    double a = std::log(std::max(s.average[strongest - 1], 1e-20));
    double b = std::log(std::max(s.average[strongest], 1e-20));
    double c = std::log(std::max(s.average[strongest + 1], 1e-20));
    double d = a - 2 * b + c;
    double offset = d < 0 ? 0.5 * (a - c) / d : 0;
    double hz = (LowBin + strongest + std::clamp(offset, -0.5, 0.5)) * BinHz;
    if (s.pitch == 0) {
      SeedPitch(hz);
      s.prominence = prominence;
    } else if (std::abs(hz - s.pitch) <= NudgeHz) {
      SeedPitch(s.pitch + 0.5 * (hz - s.pitch));
    } else {
      if (std::abs(hz - s.candidate) < 2 * BinHz) {
        s.candidateCount++;
      } else {
        s.candidate = hz;
        s.candidateCount = 1;
      }
      if (s.candidateCount >= JumpSpectra) {
        // Another station is the strongest now: start over on it.
        SeedPitch(hz);
        s.prominence = prominence;
        iirfilt_crcf_reset(s.filters[s.band]);
        s.noise = s.peak = s.markPower = s.spacePower = 0;
        s.heldMark.count = s.heldSpace.count = 0;
        s.raw = false;
        s.candidateCount = 0;
        s.warmUp = WarmUp;
      }
    }
  };

  // The envelope at the pitch against the noise floor and the peak.
  auto decide = [&](double envelope) {
    int ticks = elementTicks_.load(std::memory_order_relaxed);
    if (ticks != s.lastTicks) {
      s.lastTicks = ticks;
      int band = BandFor(ticks);
      if (band != s.band) {
        s.band = band;
        iirfilt_crcf_reset(s.filters[band]);
      }
    }
    double power = envelope * envelope;
    if (s.warmUp == WarmUp) s.noise = envelope;
    if (envelope > s.peak) {
      s.peak += (envelope - s.peak) * 0.3;
    } else {
      s.peak += ((s.raw ? envelope : s.noise) - s.peak) * Smoothing(s.raw ? 0.5 : 2.0);
    }
    // The powers for the ratio leave out the filter's edges: 20 ms after
    // the decision turns on, 50 ms after it turns off (the tone's decay
    // takes that long to fall below the noise of a strong signal), and the
    // PowerHold before it changes again.
    ++s.sinceChange;
    double oldest = 0;
    if (s.raw) {
      s.noise += (envelope - s.noise) * Smoothing(5.0);
      if (s.sinceChange > 20 && s.heldMark.Push(power, oldest)) s.markPower += (oldest - s.markPower) * Smoothing(0.3);
    } else {
      // While the floor is being learnt it falls fast and rises slowly, so
      // a tone heard from the start does not count as noise.
      double seconds = s.warmUp > 0 && envelope < s.noise ? 0.02 : 0.15;
      s.noise += (envelope - s.noise) * Smoothing(seconds);
      if (s.sinceChange > 50 && s.heldSpace.Push(power, oldest))
        s.spacePower += (oldest - s.spacePower) * Smoothing(0.3);
    }
    double span = s.peak - s.noise;
    bool before = s.raw;
    if (s.warmUp > 0)
      s.raw = false;
    else if (s.raw)
      s.raw = envelope > s.noise + 0.4 * span;
    else
      s.raw = envelope > s.noise + 0.5 * span && s.peak > 2 * s.noise;
    if (s.raw != before) {
      s.sinceChange = 0;
      s.heldMark.count = s.heldSpace.count = 0;
    }
    if (s.warmUp > 0) s.warmUp--;
    double ratio = s.warmUp > 0 ? 0 : s.peak / std::max(s.noise, 1e-12);
    if (!s.squelch)
      s.squelch = s.pitch > 0 && s.peak > SilentLevel && (s.prominence >= OpenProminence || ratio >= OpenRatio);
    else
      s.squelch = s.peak > SilentLevel && (s.prominence >= CloseProminence || ratio >= CloseRatio);
    tone_.store(s.raw && s.squelch, std::memory_order_relaxed);
    if (s.squelch) {
      double bandwidth = 2 * Cutoffs[s.band] * NoiseBandwidthFactor;
      double r = (s.markPower - s.spacePower) / std::max(s.spacePower, 1e-20);
      int db = r > 1e-3 ? static_cast<int>(std::lround(10 * std::log10(r * bandwidth / 2500))) : -60;
      snr_.store(std::max(db, -60), std::memory_order_relaxed);
    } else {
      snr_.store(-100, std::memory_order_relaxed);
    }
  };

  auto run = [&](const float* work, int n) {
    for (int i = 0; i < n; i++) {
      float x = work[i];
      s.ring[s.ringAt] = x;
      s.ringAt = (s.ringAt + 1) % FftSize;
      if (++s.sinceSpectrum == FftHop) {
        s.sinceSpectrum = 0;
        spectrum();
      }
      if (s.pitch == 0) continue;
      std::complex<float> mixed, filtered;
      nco_crcf_mix_down(s.nco, std::complex<float>(x, 0), &mixed);
      nco_crcf_step(s.nco);
      iirfilt_crcf_execute(s.filters[s.band], mixed, &filtered);
      if (++s.step == DecisionStep) {
        s.step = 0;
        // The mixer halves a real tone's amplitude.
        decide(2 * double(std::abs(filtered)));
      }
    }
  };

  if (!s.resampler) {
    run(samples, count);
    return;
  }
  // Blocks small enough that their output fits the work buffer. liquid
  // takes its input through a pointer to non-const but only reads it.
  constexpr int Chunk = 1024;
  while (count > 0) {
    int n = count < Chunk ? count : Chunk;
    unsigned made = 0;
    msresamp_rrrf_execute(s.resampler, const_cast<float*>(samples), static_cast<unsigned>(n), s.work, &made);
    run(s.work, static_cast<int>(made));
    samples += n;
    count -= n;
  }
}

}  // namespace audio
