// The tone detector as the audio ports' line, and the audio readout.
#include "audio/audio_port.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "audio/tone_detector.h"
#include "core/layout.h"
#include "core/station_state.h"
#include "platform/audio_capture.h"
#include "platform/platform.h"
#include "tui/popup.h"

namespace {

// The detector hears a block a millisecond at a time, and the decision
// after each millisecond is kept for a second, so the decision on any
// recent frame can be read however large the blocks.
class DetectorLine : public platform::AudioLine {
 public:
  bool Start(int rate, int pitch, std::string& error) {
    sliceFrames_ = std::max(1, rate / 1000);
    return detector_.Start(rate, pitch, error);
  }
  void Process(const float* samples, int count) override {
    int64_t slices = slices_.load(std::memory_order_relaxed);
    for (int at = 0; at < count;) {
      const int n = std::min(sliceFrames_ - inSlice_, count - at);
      detector_.Process(samples + at, n);
      at += n;
      inSlice_ += n;
      if (inSlice_ < sliceFrames_) break;
      inSlice_ = 0;
      const bool tone = detector_.Tone();
      kept_[static_cast<size_t>(slices % Kept)].store(tone, std::memory_order_relaxed);
      if (slices == 0 || tone != lastTone_) steadyFrom_.store(slices, std::memory_order_release);
      lastTone_ = tone;
      slices_.store(++slices, std::memory_order_release);
    }
  }
  bool Tone() const override { return detector_.Tone(); }
  bool ToneAt(int64_t frame) const override {
    const int64_t slices = slices_.load(std::memory_order_acquire);
    if (slices == 0) return detector_.Tone();
    // Slice k holds the decision once frames up to (k + 1) * sliceFrames_
    // had been heard.
    int64_t slice = frame / sliceFrames_;
    slice = std::clamp(slice, std::max<int64_t>(0, slices - Kept / 2), slices - 1);
    return kept_[static_cast<size_t>(slice % Kept)].load(std::memory_order_relaxed);
  }
  int64_t SteadyFromFrame() const override {
    const int64_t slices = slices_.load(std::memory_order_acquire);
    const int64_t from = steadyFrom_.load(std::memory_order_acquire);
    // A run begun in a slice not yet counted is read again next time.
    if (slices == 0 || from >= slices) return -1;
    return from * sliceFrames_;
  }
  int PitchHz() const override { return detector_.PitchHz(); }
  int SnrDb() const override { return detector_.SnrDb(); }
  bool Silent() const override { return detector_.Silent(); }
  void SetElementTicks(int ticks) override { detector_.SetElementTicks(ticks); }

 private:
  static constexpr int Kept = 1024;  // slices' decisions, a second's
  audio::ToneDetector detector_;
  int sliceFrames_ = 8, inSlice_ = 0;
  std::atomic<bool> kept_[Kept] = {};
  std::atomic<int64_t> slices_{0};
  // The first slice of the run the latest decision belongs to.
  std::atomic<int64_t> steadyFrom_{0};
  bool lastTone_ = false;  // the capture thread's
};

std::unique_ptr<platform::AudioLine> MakeDetectorLine(int rate, int pitch, std::string& error) {
  auto line = std::make_unique<DetectorLine>();
  if (!line->Start(rate, pitch, error)) return nullptr;
  return line;
}

}  // namespace

void UseToneDetectorForAudioPorts() { platform::UseAudioLineMaker(MakeDetectorLine); }

// The readout "  612 Hz  14 dB " ends two columns left of the INPUT
// window's top right corner, on the frame itself; "      no signal " while
// the input holds nothing.
constexpr int ReadoutWidth = 16;
constexpr int ReadoutRow = InputArea.y1 - 2;     // 0-based: the frame's row
constexpr int ReadoutColumn = 77 - ReadoutWidth;  // 0-based start
constexpr int RefreshTicks = 137;                 // about half a second

int refreshCountdown = 0;
bool readoutShown = false;
Cell frameCells[ReadoutWidth];  // what the readout covers
// The line last told the element's length, and the length it was told.
const platform::AudioLine* toldLine = nullptr;
int toldTicks = 0;

uint64_t AudioPortTicksOnlyCounting(uint64_t limit, int samplePeriod) {
  const platform::AudioLine* line = platform::ReceiveAudioLine(station.rxPort.Number());
  if (!line) return readoutShown && PopupDepth() == 0 ? 0 : limit;
  if (line != toldLine || toldTicks != samplePeriod || refreshCountdown <= 1) return 0;
  uint64_t n = static_cast<uint64_t>(refreshCountdown - 1);
  return n < limit ? n : limit;
}

void AudioPortCountTicks(uint64_t count) {
  if (platform::ReceiveAudioLine(station.rxPort.Number())) refreshCountdown -= static_cast<int>(count);
}

void AudioPortTick(int samplePeriod) {
  platform::AudioLine* line = platform::ReceiveAudioLine(station.rxPort.Number());
  if (!line) {
    // Another port receives now: the frame as it was.
    if (readoutShown && PopupDepth() == 0) {
      for (int i = 0; i < ReadoutWidth; i++) PutCell(ReadoutColumn + i, ReadoutRow, frameCells[i]);
      readoutShown = false;
    }
    return;
  }
  line->SetElementTicks(samplePeriod);
  toldLine = line;
  toldTicks = samplePeriod;
  if (--refreshCountdown > 0) return;
  refreshCountdown = RefreshTicks;
  if (PopupDepth() > 0) return;
  if (!readoutShown) {
    for (int i = 0; i < ReadoutWidth; i++) frameCells[i] = GetCell(ReadoutColumn + i, ReadoutRow);
    readoutShown = true;
  }
  char text[32];
  int pitch = line->PitchHz() % 10000, snr = line->SnrDb();
  if (line->Silent())
    std::snprintf(text, sizeof text, "      no signal ");
  else if (pitch <= 0)
    std::snprintf(text, sizeof text, "  ---- Hz -- dB ");
  else if (snr < -99)
    std::snprintf(text, sizeof text, "  %4d Hz -- dB ", pitch);
  else
    std::snprintf(text, sizeof text, "  %4d Hz %2d dB ", pitch, snr < -9 ? -9 : snr > 99 ? 99 : snr);
  for (int i = 0; i < ReadoutWidth; i++)
    PutCell(ReadoutColumn + i, ReadoutRow, Cell{static_cast<uint8_t>(text[i]), frameCells[i].attr});
}
