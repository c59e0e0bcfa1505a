// The tick handler and its dispatch by operating mode, and its planner: which
// of the coming ticks would only count, and the counting of them.
#include "station/tick.h"

#include <cstdint>

#include "audio/audio_port.h"
#include "core/station_state.h"
#include "receiver/receiver.h"
#include "receiver/sampler.h"
#include "transmitter/keyer.h"
#include "transmitter/network_send.h"
#include "transmitter/transmit_tick.h"

// An audio port's decoder, fed in AudioPortTick, takes the place of the
// station's receiver on the port's line.
static void ReceiveTick() {
  if (!AudioDecoderReceives() && stationReceiver.CountTick()) SampleLine();
  AudioPortTick(stationReceiver.samplePeriod);
}

void TimerInterrupt() {
  NetworkTick();
  switch (station.operatingMode) {
    case ModeReceive:
      ReceiveTick();
      break;
    case ModeTransmit:
      TransmitTick();
      break;
    default:
      break;
  }
  KeyLineTick();
}

// --- the planner ------------------------------------------------------------

namespace {

// Ticks from the next on until ReceiveTick next samples.
uint64_t TicksToSample() {
  int32_t left = stationReceiver.samplePeriod - stationReceiver.rxTickCounter;
  return left <= 1 ? 1 : static_cast<uint64_t>(left);
}

uint64_t SamplePeriodTicks() {
  return stationReceiver.samplePeriod <= 1 ? 1 : static_cast<uint64_t>(stationReceiver.samplePeriod);
}

// Receive-mode ticks from the next on, at most limit, that only count.
uint64_t ReceiveTicksOnlyCounting(uint64_t limit) {
  if (AudioDecoderReceives()) return AudioPortTicksOnlyCounting(limit, stationReceiver.samplePeriod);
  if (stationReceiver.autoSynchro && stationReceiver.synchroCount == 20) return 0;
  uint64_t audio = AudioPortTicksOnlyCounting(limit, stationReceiver.samplePeriod);
  if (audio < limit) limit = audio;
  uint64_t first = TicksToSample();
  if (first > limit) return limit;
  uint64_t now = TickNumber();
  uint64_t sample = now + first;
  uint64_t through = SamplesIdleThrough(sample);
  if (through < sample) return first - 1;
  // Samples fall on sample, sample + P, ...: the first after `through`
  // is the first with work.
  uint64_t period = SamplePeriodTicks();
  uint64_t steps = (through - sample) / period + 1;
  if (steps > limit / period + 1) return limit;
  uint64_t working = sample + steps * period;
  uint64_t n = working - now - 1;
  return n < limit ? n : limit;
}

uint64_t TicksOnlyCounting(uint64_t limit) {
  if (!NetworkTickIdle()) return 0;
  limit = KeyLineTicksOnlyCounting(limit);
  if (limit == 0) return 0;
  switch (station.operatingMode) {
    case ModeReceive:
      return ReceiveTicksOnlyCounting(limit);
    case ModeTransmit:
      return TransmitTickIdle() ? limit : 0;
    default:
      return limit;
  }
}

void CountTicks(uint64_t count) {
  if (station.operatingMode == ModeReceive) {
    if (AudioDecoderReceives()) {
      AudioPortCountTicks(count);
      return;
    }
    uint64_t sample = TicksToSample();
    if (count < sample) {
      stationReceiver.rxTickCounter = static_cast<int32_t>(stationReceiver.rxTickCounter + static_cast<int32_t>(count));
    } else {
      uint64_t after = count - sample, period = SamplePeriodTicks();
      stationReceiver.rxTickCounter = static_cast<int32_t>(after < period ? after : after % period);
    }
    AudioPortCountTicks(count);
  }
}

}  // namespace

const TickPlanner stationTickPlanner = {TicksOnlyCounting, CountTicks};

void InstallStationTick() {
  InstallTickPlanner(&stationTickPlanner);
  InstallTickVerifier(&stationTickVerifier);
  InstallTick(TimerInterrupt);
}
