// Keyed CW as audio: a recording's tone segments played as a sine at a
// pitch, with 4 ms raised-cosine edges, in white noise at a given ratio, with
// slow fading and a second station if asked. Made block by block, so audio
// of any length takes fixed memory. For make-recording, the tests and the
// benchmarks.
#pragma once

#include <cstdint>
#include <random>

#include "sim/recording.h"

namespace audio {

struct CwAudioOptions {
  int rate = 8000;
  double pitch = 700;
  double level = 0.5;  // the tone's peak amplitude, of full scale
  // Tone power over the noise power in 2500 Hz, dB; none when above 200.
  double snrDb = 300;
  // Slow fading: the tone's amplitude dips by up to this fraction (0..1),
  // qsbHz cycles a second (a raised cosine, full strength at the start and
  // deepest half a cycle later).
  double qsbDepth = 0;
  double qsbHz = 0.1;
  // A second station 150 Hz above the pitch, this many dB below the first
  // (keyed from interference); none when interference is null.
  double qrmDb = 10;
  const sim::Recording* interference = nullptr;
  uint32_t seed = 1;
};

// The tone's peak amplitude that leaves room for the noise at snrDb (its
// peaks to four standard deviations) within full scale at rate, at most 0.5.
double LevelWithHeadroom(int rate, double snrDb);

class CwAudio {
 public:
  CwAudio(const sim::Recording& keying, const CwAudioOptions& options);
  // Fills up to count samples (full scale +-1, clipped); returns how many,
  // 0 once the recording has been played.
  int Next(float* out, int count);
  int64_t TotalSamples() const { return total_; }
  // The fading's factor on the tone's amplitude at sample n (1 without
  // fading).
  double Fade(int64_t n) const;

 private:
  struct Key {
    const sim::Recording* recording = nullptr;
    size_t segment = 0;
    int64_t segmentEnd = 0;  // ns
    int ramp = 0;
    double phase = 0;
    double step = 0;
    double amplitude = 0;
    double Sample(int64_t ns, int rampSamples);
  };
  CwAudioOptions options_;
  Key main_, second_;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  double noiseSigma_ = 0;
  int rampSamples_ = 0;
  double qsbPeriod_ = 10;  // s
  int64_t at_ = 0, total_ = 0;
};

}  // namespace audio
