// The values the station starts with, in one place: start-up, the offline
// decoder, the test fixtures and the benchmarks all take them from here.
#pragma once

#include <cstdint>

#include "core/ports.h"

constexpr uint8_t StartReceivePort = 3;       // COM3
constexpr StatusLine StartLine = LineCts;
constexpr char StartLineName[] = "CTS";
constexpr uint8_t StartTransmitPort = 2;      // COM2
constexpr int16_t StartSamplePeriod = 10;     // ticks a receive sample; also what Home sets
constexpr uint8_t StartWordSeparation = 7;    // space samples before a word blank
constexpr int16_t StartTxSpeed = 70;
// The keyer's step limits at start: set as they are, not computed from the
// speed, so the start-up timing differs from the timing after a change.
constexpr uint8_t StartDotTicks = 14, StartDashTicks = 42, StartElementGapTicks = 10, StartLetterGapTicks = 42;
constexpr char StartReport[] = "599";         // his report until the operator enters one
constexpr int16_t StartSidetoneHertz = 500;
constexpr uint8_t StartSidetoneVolume = 100;
constexpr int StartPttLeadMilliseconds = 30;
constexpr int StartPttTailMilliseconds = 100;
constexpr double StartMaxKeyDownSeconds = 3;

// The number of ticks that lasts at least ms milliseconds.
constexpr int32_t TicksForMilliseconds(double ms) {
  double ticks = ms / 1000.0 * 1193182 / 4369;  // the tick's clock and divisor (TimerClock, TimerDivisor)
  int32_t whole = static_cast<int32_t>(ticks);
  // A whole number of ticks as computed, not one more for rounding noise.
  return ticks - whole > 1e-9 ? whole + 1 : whole;
}

// Gives the station record its start values (the initializers of
// StationState's fields), the sound its start volume and the parts kept
// outside the record theirs.
void SetStartValues();
