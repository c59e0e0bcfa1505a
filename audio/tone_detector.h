// The tone detector: receiver audio in, a tone-present decision out.
//
// Audio at any rate from 8 to 192 kHz is mixed down from the pitch to zero
// and summed over a window about as long as a dot at the received speed
// (the matched filter for a keyed element, a running sum of 1 ms blocks,
// each the input's dot product with a table of the mixer's turns);
// the envelope of that sum is compared with thresholds between a tracked
// noise floor and the mark's measured level, with hysteresis. A squelch
// keeps the decision off until a steady tone stands out of the noise. An
// input with nothing in it (every sample below -100 dBFS: a muted source,
// digital silence) makes no tone and no signal-to-noise figure.
// Without a fixed pitch the strongest steady tone between 300 and 1500 Hz
// is found in an averaged spectrum (audio/real_fft.h) of the input low-passed and
// decimated to 4 to 8 kHz, and tracked.
//
// Everything is allocated by Start; Process allocates nothing and takes no
// lock. Process runs on one thread (the capture thread, or the offline
// decoder); Tone, PitchHz, SnrDb, Silent and SetElementTicks may be called from any
// other thread at the same time.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "receiver/audio_block.h"

namespace audio {

constexpr int MinimumRate = 8000;
constexpr int MaximumRate = 192000;
constexpr int LowestPitch = 300;
constexpr int HighestPitch = 1500;
// A sample this small (-100 dBFS) is nothing; an input of nothing but such
// samples for SilentSeconds is silent.
constexpr float SilenceFloor = 1e-5f;
constexpr double SilentSeconds = 2.0;
// What SnrDb gives when there is no figure.
constexpr int NoSnr = -100;

class ToneDetector {
 public:
  ToneDetector();
  ~ToneDetector();
  ToneDetector(const ToneDetector&) = delete;
  ToneDetector& operator=(const ToneDetector&) = delete;

  // Sets up for audio at rate (8000..192000 frames a second); fixedPitch is
  // the tone's pitch in Hz (300..1500), or 0 to search and track it. Returns
  // false with the reason in error.
  bool Start(int rate, int fixedPitch, std::string& error);
  // One block of mono samples (full scale +-1). No allocation, no lock.
  void Process(const float* samples, int count);
  // Starts the search from hz instead of from nothing (an offline decoder
  // that has looked ahead).
  void SeedPitch(double hz);

  // The decision: a tone is heard now.
  bool Tone() const { return tone_.load(std::memory_order_relaxed); }
  // The pitch the filter sits at, Hz (0 before one is found).
  int PitchHz() const { return pitch_.load(std::memory_order_relaxed); }
  // The signal-to-noise ratio in 2500 Hz, dB, while the squelch is open
  // and the noise can be measured; NoSnr when the squelch is shut, or the
  // spaces hold nothing (a noiseless recording, a muted source) or no more
  // than rounding.
  int SnrDb() const { return snr_.load(std::memory_order_relaxed); }
  bool SquelchOpen() const { return squelch_.load(std::memory_order_relaxed); }
  // No sample above SilenceFloor for the last SilentSeconds.
  bool Silent() const { return silent_.load(std::memory_order_relaxed); }
  // The receive sample period in ticks (the synchro's samplePeriod), from
  // which the element length and so the window's length follow.
  void SetElementTicks(int ticks) { elementTicks_.store(ticks, std::memory_order_relaxed); }
  // The length of the window the envelope is summed over, seconds.
  double WindowSeconds() const;
  // The length of a block, seconds (a whole number of input frames, about
  // a millisecond); 0 before Start.
  double SecondsPerBlock() const;
  // Each block's input mixed down from the pitch and summed, handed to
  // sink on the thread that calls Process as the block ends (null: to
  // none). Set it before the first Process.
  using BlockSink = void (*)(void* context, const AudioBlock& block);
  void SetBlockSink(BlockSink sink, void* context) {
    blockSink_ = sink;
    blockContext_ = context;
  }

 private:
  struct State;
  // The steps of Process, each on the state.
  void MixBlock(const float* samples);
  void EndBlock();
  void FollowSilence(double inputPower);
  void TrackLevels(double envelope);
  void Decide(double envelope);
  void Publish(bool quiet, bool silent);
  void TakeSpectrum();
  bool TrackPitch(double median);
  void StartOver(double hz, double prominence);
  std::unique_ptr<State> s_;
  std::atomic<bool> tone_{false}, squelch_{false}, silent_{false};
  std::atomic<int> pitch_{0};
  std::atomic<int> snr_{NoSnr};
  std::atomic<int> elementTicks_{10};
  BlockSink blockSink_ = nullptr;
  void* blockContext_ = nullptr;
  bool pitchMoved_ = false;  // since the last block handed to the sink
};

}  // namespace audio
