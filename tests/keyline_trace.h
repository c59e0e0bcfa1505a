// Test support: a headless station ready to transmit on simulated ports,
// and a trace of the transmit port's control register tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "platform/platform.h"
#include "station/tick.h"

// Starts a headless machine with the given ports and puts the station in
// the state start-up leaves it in (speed 70 with the limits 14/42/10/42,
// COM2 as the transmit port), the tick installed. The mode is idle, left
// to the test. The planner checks itself (verify mode).
inline void StartTransmitterStation(const std::vector<std::string>& ports = {"sim", "sim", "sim"}) {
  ClearStationState();
  StartHeadless({ports});
  SetStartValues();
  station.operatingMode = ModeIdle;
  UseTickMode(TickMode::Verify);
  InstallStationTick();
}

// The key line as a sequence of runs in ticks, from the first key-down:
// mark, gap, mark, ... The trailing key-up after the last mark is left off.
struct KeyLineTrace {
  std::vector<int> runs;
  int ticksBeforeFirstMark = -1;  // ticks run before the one that keyed down
  int ticksRun = 0;
  std::vector<uint8_t> values;    // the control lines after every tick
};

// Runs ticks one at a time until the queue is empty (at most maxTicks),
// reading the control lines of `port` after each.
inline KeyLineTrace TraceKeyLine(SerialPort port, int maxTicks = 20000) {
  KeyLineTrace trace;
  uint8_t previous = port.ControlLines();
  int runStart = 0;
  for (int t = 0; t < maxTicks && !station.txQueue.Empty(); t++) {
    RunTicks(1);
    trace.ticksRun++;
    uint8_t value = port.ControlLines();
    trace.values.push_back(value);
    if (value != previous) {
      if (trace.ticksBeforeFirstMark < 0) {
        trace.ticksBeforeFirstMark = t;
      } else {
        trace.runs.push_back(t - runStart);
      }
      runStart = t;
      previous = value;
    }
  }
  return trace;
}

inline std::string RunsText(const std::vector<int>& runs) {
  std::string text;
  for (size_t i = 0; i < runs.size(); i++) text += (i ? " " : "") + std::to_string(runs[i]);
  return text;
}

class TransmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTransmitterStation();
    station.operatingMode = ModeTransmit;
  }
  void TearDown() override { StopHeadless(); }
  SerialPort TxPort() const { return ComPort(2); }
  void Queue(const char* text) { station.txQueue.Assign(text); }
  std::string Send(const char* text) {
    Queue(text);
    return RunsText(TraceKeyLine(TxPort()).runs);
  }
};
