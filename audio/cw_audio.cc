// Keyed CW as audio, sample by sample from the recording's segments.
#include "audio/cw_audio.h"

#include <algorithm>
#include <cmath>

namespace audio {

CwAudio::CwAudio(const sim::Recording& keying, const CwAudioOptions& options)
    : options_(options), random_(options.seed) {
  rampSamples_ = std::max(1, options.rate / 250);
  // The period, not the rate, goes into the phase: the default's 1 / 0.1
  // is exactly 10, so the default fade is the same to the last bit as the
  // fixed 10 s cycle it replaces.
  if (options.qsbHz > 0) qsbPeriod_ = 1.0 / options.qsbHz;
  total_ = keying.LengthNanoseconds() * options.rate / 1000000000;
  main_.recording = &keying;
  main_.step = 2 * M_PI * options.pitch / options.rate;
  main_.amplitude = options.level;
  if (options.interference) {
    second_.recording = options.interference;
    second_.step = 2 * M_PI * (options.pitch + 150) / options.rate;
    second_.amplitude = options.level * std::pow(10.0, -options.qrmDb / 20);
  }
  for (Key* key : {&main_, &second_})
    if (key->recording && key->recording->SegmentCount() > 0)
      key->segmentEnd = key->recording->SegmentAt(0).nanoseconds;
  if (options.snrDb <= 200) {
    // Tone power A^2/2 over noise sigma^2 spread evenly over rate/2 Hz, of
    // which 2500 Hz count.
    double ratio = std::pow(10.0, options.snrDb / 10);
    noiseSigma_ = std::sqrt(options.level * options.level / 2 / ratio * (options.rate / 2.0) / 2500);
  }
}

double LevelWithHeadroom(int rate, double snrDb) {
  if (snrDb > 200) return 0.5;
  // The noise's standard deviation for a tone of amplitude 1, as below.
  double perLevel = std::sqrt(0.5 / std::pow(10.0, snrDb / 10) * (rate / 2.0) / 2500);
  return std::min(0.5, 1 / (1 + 4 * perLevel));
}

double CwAudio::Key::Sample(int64_t ns, int rampSamples) {
  if (!recording) return 0;
  const size_t segments = recording->SegmentCount();
  while (segment < segments && ns >= segmentEnd) {
    segment++;
    if (segment < segments) segmentEnd += recording->SegmentAt(segment).nanoseconds;
  }
  bool tone = segment < segments && recording->SegmentAt(segment).tone;
  if (tone && ramp < rampSamples) ramp++;
  if (!tone && ramp > 0) ramp--;
  double envelope = 0.5 - 0.5 * std::cos(M_PI * ramp / rampSamples);
  double value = amplitude * envelope * std::sin(phase);
  phase += step;
  if (phase > 2 * M_PI) phase -= 2 * M_PI;
  return value;
}

double CwAudio::Fade(int64_t n) const {
  if (options_.qsbDepth <= 0) return 1;
  double t = double(n) / options_.rate;
  return 1 - options_.qsbDepth * (0.5 - 0.5 * std::cos(2 * M_PI * t / qsbPeriod_));
}

int CwAudio::Next(float* out, int count) {
  int n = 0;
  for (; n < count && at_ < total_; n++, at_++) {
    int64_t ns = at_ * 1000000000 / options_.rate;
    double value = Fade(at_) * main_.Sample(ns, rampSamples_) + second_.Sample(ns, rampSamples_);
    if (noiseSigma_ > 0) value += noiseSigma_ * gauss_(random_);
    out[n] = static_cast<float>(std::clamp(value, -1.0, 1.0));
  }
  return n;
}

}  // namespace audio
