// The tone detector as the audio ports' line, and the audio readout.
#include "audio/audio_port.h"

#include <memory>
#include <string>

#include "audio/tone_detector.h"
#include "core/station_state.h"
#include "platform/audio_capture.h"
#include "platform/platform.h"

namespace {

class DetectorLine : public platform::AudioLine {
 public:
  bool Start(int rate, int pitch, std::string& error) { return detector_.Start(rate, pitch, error); }
  void Process(const float* samples, int count) override { detector_.Process(samples, count); }
  bool Tone() const override { return detector_.Tone(); }
  int PitchHz() const override { return detector_.PitchHz(); }
  int SnrDb() const override { return detector_.SnrDb(); }
  void SetElementTicks(int ticks) override { detector_.SetElementTicks(ticks); }

 private:
  audio::ToneDetector detector_;
};

std::unique_ptr<platform::AudioLine> MakeDetectorLine(int rate, int pitch, std::string& error) {
  auto line = std::make_unique<DetectorLine>();
  if (!line->Start(rate, pitch, error)) return nullptr;
  return line;
}

}  // namespace

void UseToneDetectorForAudioPorts() { platform::UseAudioLineMaker(MakeDetectorLine); }

void AudioPortTick() {
  platform::AudioLine* line = platform::ReceiveAudioLine(station.rxStatusPort);
  if (line) line->SetElementTicks(station.samplePeriod);
}
