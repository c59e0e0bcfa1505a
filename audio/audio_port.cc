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
#include "core/watched_state.h"
#include "platform/audio_capture.h"
#include "platform/platform.h"
#include "receiver/audio_decoder.h"
#include "receiver/receiver.h"
#include "tui/popup.h"

namespace {

std::atomic<uint64_t> blocksPosted{0};

// The detector hears a block a millisecond at a time, and the decision
// after each millisecond is kept for a second, so the decision on any
// recent frame can be read however large the blocks.
class DetectorLine : public platform::AudioLine {
 public:
  bool Start(int rate, int pitch, std::string& error) {
    sliceFrames_ = std::max(1, rate / 1000);
    if (!detector_.Start(rate, pitch, error)) return false;
    detector_.SetBlockSink(KeepBlock, this);
    decoder_.Start(detector_.SecondsPerBlock());
    decoder_.Listen(&stationReceiver.Consumers());
    return true;
  }
  void Process(const float* samples, int count) override {
    HearSlices(samples, count);
    // The blocks of this capture block, for the tick: published, then the
    // tick woken once for all of them (if it has taken the last ones).
    const uint64_t kept = ringKept_;
    const uint64_t before = written_.load(std::memory_order_relaxed);
    if (kept == before) return;
    written_.store(kept, std::memory_order_seq_cst);
    blocksPosted.fetch_add(kept - before, std::memory_order_release);
    if (awaited_.exchange(false, std::memory_order_seq_cst)) WakeTickForWork();
  }

  // --- the tick's side ------------------------------------------------------

  AudioDecoder& Decoder() { return decoder_; }
  bool HasBlocks() const {
    return written_.load(std::memory_order_acquire) != taken_.load(std::memory_order_relaxed) ||
           overran_.load(std::memory_order_acquire);
  }
  // The ring ran over since the tick last looked: blocks were lost.
  bool TakeOverrun() { return overran_.exchange(false, std::memory_order_acq_rel); }
  // Everything in the ring fed to the decoder; the blocks fed.
  uint64_t FeedDecoder() {
    // Told before reading: blocks published after the read below wake
    // the tick (both are sequentially consistent).
    awaited_.store(true, std::memory_order_seq_cst);
    const uint64_t written = written_.load(std::memory_order_seq_cst);
    uint64_t from = taken_.load(std::memory_order_relaxed);
    const uint64_t first = from;
    while (from < written) {
      const size_t at = static_cast<size_t>(from % RingBlocks);
      const int n = static_cast<int>(std::min<uint64_t>(written - from, RingBlocks - at));
      decoder_.Feed(&ring_[at], n);
      from += static_cast<uint64_t>(n);
      taken_.store(from, std::memory_order_release);
    }
    return from - first;
  }
  // What the ring holds, given up.
  void Discard() { taken_.store(written_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  // The capture thread: a block of the detector's, into the ring; lost
  // when the ring is full.
  static void KeepBlock(void* context, const AudioBlock& block) {
    auto& line = *static_cast<DetectorLine*>(context);
    if (line.ringKept_ - line.taken_.load(std::memory_order_acquire) >= RingBlocks) {
      line.overran_.store(true, std::memory_order_release);
      return;
    }
    line.ring_[static_cast<size_t>(line.ringKept_ % RingBlocks)] = block;
    line.ringKept_++;
  }
  void HearSlices(const float* samples, int count) {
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

 public:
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
  // The detector's blocks waiting for the tick: about two seconds.
  static constexpr uint64_t RingBlocks = 2048;
  audio::ToneDetector detector_;
  AudioDecoder decoder_;
  AudioBlock ring_[RingBlocks] = {};
  uint64_t ringKept_ = 0;  // the capture thread's: blocks put in the ring
  // Blocks published to the tick, and taken by it.
  std::atomic<uint64_t> written_{0}, taken_{0};
  std::atomic<bool> overran_{false};
  // The tick has taken what was published: the next blocks wake it.
  std::atomic<bool> awaited_{true};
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

namespace {

// The tick's feeding of the receive port's decoder: the line it fed last,
// the last tick on which it did (or counted as doing), and what it fed,
// watched by the tick's check.
const platform::AudioLine* fedLine = nullptr;
uint64_t receivedThrough = 0;
struct DecoderFeeding {
  uint64_t blocks = 0;    // fed to the decoders
  uint64_t restarts = 0;  // times a decoder was finished and started afresh
} feeding;
const WatchTickState feedingWatch{{"the audio decoders' blocks fed", &feeding.blocks, sizeof feeding.blocks},
                                  {"the audio decoders' restarts", &feeding.restarts, sizeof feeding.restarts}};

void ForgetFeeding() { fedLine = nullptr; }
const bool registered = (AtStationReset(ForgetFeeding), true);

DetectorLine* ReceivingDecoderLine(platform::AudioLine* line) { return dynamic_cast<DetectorLine*>(line); }

// The line's decoder was fed on the tick before, so that it hears on from
// there: inside a tick (ticks 1) the one before it, between ticks (ticks 0)
// the last.
bool FeedsOn(const platform::AudioLine* line, uint64_t ticks = 0) {
  return fedLine == line && receivedThrough + ticks == TickNumber();
}

int ElementTicksFor(platform::AudioLine* line, int samplePeriod) {
  DetectorLine* heard = ReceivingDecoderLine(line);
  return heard ? DetectorElementTicks(heard->Decoder().WordsPerMinute(), samplePeriod) : samplePeriod;
}

}  // namespace

uint64_t AudioBlocksPosted() { return blocksPosted.load(std::memory_order_acquire); }

int DetectorElementTicks(int wordsPerMinute, int samplePeriod) {
  if (wordsPerMinute <= 0) return samplePeriod;
  // A word of fifty dots, a dot four thirds of a sample (as the synchro
  // reads the speed): the period of wordsPerMinute.
  const double ticksPerMinute = 60.0 * TimerClock / TimerDivisor;
  const double period = ticksPerMinute / (wordsPerMinute * 50.0 * 4.0 / 3.0) + 0.5;
  return std::clamp(static_cast<int>(period), 1, 1000);
}

bool AudioDecoderReceives() {
  return ReceivingDecoderLine(platform::ReceiveAudioLine(station.rxPort.Number())) != nullptr;
}

uint64_t AudioPortTicksOnlyCounting(uint64_t limit, int samplePeriod) {
  platform::AudioLine* line = platform::ReceiveAudioLine(station.rxPort.Number());
  if (!line) return readoutShown && PopupDepth() == 0 ? 0 : limit;
  if (DetectorLine* heard = ReceivingDecoderLine(line); heard && (heard->HasBlocks() || !FeedsOn(line))) return 0;
  if (line != toldLine || toldTicks != ElementTicksFor(line, samplePeriod) || refreshCountdown <= 1) return 0;
  uint64_t n = static_cast<uint64_t>(refreshCountdown - 1);
  return n < limit ? n : limit;
}

void AudioPortCountTicks(uint64_t count) {
  platform::AudioLine* line = platform::ReceiveAudioLine(station.rxPort.Number());
  if (!line) return;
  refreshCountdown -= static_cast<int>(count);
  if (ReceivingDecoderLine(line) && FeedsOn(line)) receivedThrough += count;
}

// The receive port's decoder fed what its line has heard since the tick
// before; audio from before a gap in the receiving is given up, and the
// decoder tells what it held and starts afresh.
static void FeedDecoder(platform::AudioLine* line, DetectorLine& heard) {
  const bool overran = heard.TakeOverrun();
  if (!FeedsOn(line, 1) || overran) {
    heard.Discard();
    heard.Decoder().Finish();
    heard.Decoder().Reset();
    feeding.restarts++;
  }
  fedLine = line;
  receivedThrough = TickNumber();
  feeding.blocks += heard.FeedDecoder();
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
  if (DetectorLine* heard = ReceivingDecoderLine(line)) FeedDecoder(line, *heard);
  const int ticks = ElementTicksFor(line, samplePeriod);
  line->SetElementTicks(ticks);
  toldLine = line;
  toldTicks = ticks;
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
