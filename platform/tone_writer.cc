/*
 * Turns key edges into a sine whose level follows a raised cosine around each edge. Edge() queues
 * elements in a ring; Render() takes the level from Envelope(), then steps the phase and calls
 * Advance(), which drops faded elements from the front and picks the pitch. Skip() moves the same
 * state on without writing samples.
 */
#include "platform/tone_writer.h"

#include <algorithm>
#include <cmath>

namespace platform {

ToneWriter::ToneWriter(int sampleRate, int rampSamples)
    : rate(sampleRate), ramp(std::max(rampSamples, 1)), halfRamp(std::max(rampSamples, 1) / 2.0) {}

void ToneWriter::SetGain(double g) { gain = std::clamp(g, 0.0, 1.0); }

void ToneWriter::Restart() {
  first = count = 0;
  position = 0;
  phase = 0;
  quietFrom = 0;
}

// With position 1000 and a ramp of 240, the earliest edge is 1120: a key-down at 900 gets shift
// 220, and its key-up at 3886 lands on 4106, still 2986 long.
void ToneWriter::Edge(double at, int toneHertz) {
  if (toneHertz > 0) {
    if (KeyDown()) {
      elements[Last()].hertz = toneHertz;
      return;
    }
    if (count == Capacity) return;  // the key-up that follows finds no key-down and is nothing too
    double earliest = EarliestEdge();
    if (count > 0) earliest = std::max(earliest, elements[Last()].up);
    double shift = std::max(0.0, earliest - at);
    elements[(first + count) % Capacity] = Element{at + shift, -1, shift, toneHertz};
    count++;
    return;
  }
  if (!KeyDown()) return;
  Element& e = elements[Last()];
  // Since EarliestEdge() is at least halfRamp, up cannot go negative, which would read as a key
  // still down.
  e.up = std::max({at + e.shift, e.down, EarliestEdge()});
  quietFrom = e.up + halfRamp;
}

// 0 below the ramp, 1 above it, a raised cosine between.
static double Ramp(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return 0.5 - 0.5 * std::cos(M_PI * x);
}

double ToneWriter::Envelope(double n) const {
  double level = 0;
  for (size_t i = 0; i < count; i++) {
    const Element& e = elements[(first + i) % Capacity];
    if (e.down - halfRamp > n) break;
    double rise = Ramp((n - e.down) / ramp + 0.5);
    double fall = e.up < 0 ? 1 : 1 - Ramp((n - e.up) / ramp + 0.5);
    // The smaller of rise and fall shapes one element; the larger across elements keeps
    // overlapping ramps from adding up beyond full level.
    level = std::max(level, std::min(rise, fall));
  }
  return level;
}

// Past sample position: elements that have faded out are dropped, and the
// pitch is the latest begun element's.
void ToneWriter::Advance(size_t samples) {
  position += static_cast<int64_t>(samples);
  double now = static_cast<double>(position);
  // At up + halfRamp the fall has reached 0, so dropping the element makes no step in the sound.
  while (count > 0 && elements[first].up >= 0 && elements[first].up + halfRamp <= now) {
    first = (first + 1) % Capacity;
    count--;
  }
  for (size_t i = 0; i < count; i++) {
    const Element& e = elements[(first + i) % Capacity];
    if (e.down - halfRamp > now) break;
    hertz = e.hertz;
  }
}

void ToneWriter::Render(int16_t* out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (count == 0) {
      out[i] = 0;
    } else {
      double level = Envelope(static_cast<double>(position));
      out[i] = static_cast<int16_t>(std::lround(32767 * gain * level * std::sin(phase)));
    }
    // The phase runs on through silence too.
    phase += 2 * M_PI * hertz / rate;
    if (phase >= 2 * M_PI) phase -= 2 * M_PI;
    Advance(1);
  }
}

void ToneWriter::Skip(size_t n) {
  phase = std::fmod(phase + 2 * M_PI * hertz / rate * static_cast<double>(n), 2 * M_PI);
  Advance(n);
}

}  // namespace platform
