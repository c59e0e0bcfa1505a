// The line sampler: one read of the receive line per sample, told to the
// consumers, fed to the synchro batch and quantized into the element
// buffer, with the ends of characters and words decided here.
#include "receiver/sampler.h"

#include "core/ports.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "receiver/receiver.h"

uint8_t ReadPortStatus(SerialPort port) { return port.StatusLines(); }

bool ForecastPortStatus(SerialPort port, uint64_t tick, uint8_t& value, uint64_t& steadyThrough) {
  return port.ForecastStatusLines(tick, value, steadyThrough);
}

const ReceiveStatusForecast portStatusForecast = {ReadPortStatus, ForecastPortStatus};
uint8_t (*readReceiveStatus)(SerialPort port) = ReadPortStatus;
ReceiveStatusForecast receiveStatusForecast = portStatusForecast;

namespace {

// Marks are stored at positions 1..31 only; the spaces that end a full
// character go to 32..34.
constexpr uint8_t FullBuffer = 32;

}  // namespace

void Receiver::AddSynchroSample(uint8_t value) {
  if (autoSynchro && synchroCount < 20) {
    synchroSamples[synchroCount] = value;
    synchroCount++;
  }
}

bool Receiver::CountTick() {
  rxTickCounter++;
  if (autoSynchro && synchroCount == 20) RunAutoSynchro();
  return static_cast<int32_t>(samplePeriod) <= rxTickCounter;
}

void Receiver::Sample(bool mark) {
  rxTickCounter = 0;
  if (mark)
    SampleMark();
  else
    SampleSpace();
}

void Receiver::SampleMark() {
  bool shown = elementCount < FullBuffer;  // a mark past a full buffer is ignored entirely
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->Sampled(true, shown);
  if (!shown) return;
  AddSynchroSample(1);
  spaceRun = 0;
  charDone = false;
  gapCount = 0;
  wordDone = false;
  if (markRun < 3) {
    rxElements[elementCount] = 1;
    elementCount++;
    markRun++;
  }
}

void Receiver::EndCharacter() {
  DecodeCharacter();
  elementCount = 1;
  for (uint8_t& position : rxElements) position = 0;
  spaceRun = 0;
  markRun = 0;
  charDone = true;
}

void Receiver::SampleSpace() {
  for (int i = 0; i < consumerCount_; i++) consumers_[i]->Sampled(false, !charDone);
  if (gapCount < wordSeparation) gapCount++;
  if (!charDone) {
    AddSynchroSample(0);
    markRun = 0;
    if (spaceRun < 3 && elementCount <= 34) {
      rxElements[elementCount] = 0;
      elementCount++;
      spaceRun++;
    }
    if (spaceRun > 2) EndCharacter();
  }
  if (gapCount >= wordSeparation && !wordDone) {
    WriteWordGap();
    gapCount = 0;
    wordDone = true;
  }
}

bool Receiver::Rests() const {
  return elementCount >= FullBuffer || (charDone && wordDone && gapCount >= wordSeparation);
}

bool Receiver::SampleChangesNothing(bool mark) const {
  bool rests = mark ? elementCount >= FullBuffer : charDone && wordDone && gapCount >= wordSeparation;
  if (!rests) return false;
  for (int i = 0; i < consumerCount_; i++)
    if (!consumers_[i]->QuietSampleChangesNothing()) return false;
  return true;
}

bool StationLineIsMark() {
  if (!station.rxPort.Present()) return false;
  uint8_t status = readReceiveStatus(station.rxPort);
  if (station.rxLine > 31) return false;
  return TestBit(status, station.rxLine);
}

void SampleLine() { stationReceiver.Sample(StationLineIsMark()); }

uint64_t SamplesIdleThrough(uint64_t tick) {
  // A sampler at rest for neither a mark nor a space has work, whatever the
  // line reads.
  if (!stationReceiver.Rests()) return tick - 1;
  bool mark = false;
  uint64_t through = UINT64_MAX;
  if (station.rxPort.Present() && station.rxLine <= 31) {
    uint8_t status = 0;
    if (receiveStatusForecast.reader != readReceiveStatus || !receiveStatusForecast.forecast ||
        !receiveStatusForecast.forecast(station.rxPort, tick, status, through))
      return tick - 1;
    mark = TestBit(status, station.rxLine);
  }
  return stationReceiver.SampleChangesNothing(mark) ? through : tick - 1;
}
