// The audio decoder (a placeholder while it is built: it hears nothing).
#include "receiver/audio_decoder.h"

#include <algorithm>

struct AudioDecoder::State {
  double blockSeconds = 0.001;
  ReceiveEvents* consumers[MaxConsumers] = {};
  int consumerCount = 0;
};

AudioDecoder::AudioDecoder() : s_(std::make_unique<State>()) {}
AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::Start(double blockSeconds) { s_->blockSeconds = blockSeconds; }

bool AudioDecoder::Listen(ReceiveEvents* consumer) {
  auto* end = s_->consumers + s_->consumerCount;
  if (std::find(s_->consumers, end, consumer) != end) return true;
  if (s_->consumerCount == MaxConsumers) return false;
  s_->consumers[s_->consumerCount++] = consumer;
  return true;
}

void AudioDecoder::StopListening(ReceiveEvents* consumer) {
  auto* end = s_->consumers + s_->consumerCount;
  auto* at = std::find(s_->consumers, end, consumer);
  if (at == end) return;
  std::copy(at + 1, end, at);
  s_->consumers[--s_->consumerCount] = nullptr;
}

void AudioDecoder::Reset() {}
void AudioDecoder::Feed(const AudioBlock*, int) {}
void AudioDecoder::Finish() {}
int AudioDecoder::WordsPerMinute() const { return 0; }
double AudioDecoder::DecisionDelaySeconds() const { return 0; }
