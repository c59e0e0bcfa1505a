/*
 * Gives the platform's simulated ports two ways to get a recording, parsed from a file or the
 * built-in demo, each wrapped as per-tick levels.
 */
#include "sim/port_recordings.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/serial.h"
#include "sim/recording.h"

namespace {

class PlayedRecording final : public platform::RecordedLines {
 public:
  explicit PlayedRecording(sim::Recording recording) : recording_(std::move(recording)) {}
  bool ToneAtTick(uint64_t k) const override { return recording_.ToneAtTick(k); }
  uint64_t SteadyThroughTick(uint64_t k) const override { return recording_.SteadyThroughTick(k); }

 private:
  // Held by value, so it outlives the function that built it.
  sim::Recording recording_;
};

// Null on failure, with error set by ParseFile; a partly read recording is never returned.
std::unique_ptr<platform::RecordedLines> ReadFile(const std::string& path, std::string& error) {
  sim::Recording recording;
  if (!sim::Recording::ParseFile(path, recording, error)) return nullptr;
  return std::make_unique<PlayedRecording>(std::move(recording));
}

std::unique_ptr<platform::RecordedLines> Demo() {
  sim::Recording recording = sim::MakeDemoRecording();
  recording.SetLoop(true);
  return std::make_unique<PlayedRecording>(std::move(recording));
}

// At namespace scope because UseRecordedLines is handed its address.
const platform::RecordedLinesAccess recordings = {ReadFile, Demo};

}  // namespace

void UseRecordingsForSimulatedPorts() { platform::UseRecordedLines(&recordings); }
