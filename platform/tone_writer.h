// The sidetone's samples: key edges in, a shaped sine out.
//
// Each key-down and key-up is an edge at a sample position of the stream
// (fractional: the instant it falls on at the stream's rate). The tone
// rises and falls along a raised cosine centred on each edge, so the tone
// is at half amplitude exactly at the edge and its length there is the
// key-down's, whatever the element's length and however the samples are
// asked for. An edge that comes too late for its ramp to start in what is
// still unwritten is moved to the first place where it fits; a key-up is
// moved with its key-down, so the element keeps its length.
//
// No allocation: the edges wait in a fixed ring. Not thread-safe: one
// thread (the sound thread) owns it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ToneWriter {
 public:
  // rampSamples: the whole rise (or fall), from silence to full tone.
  ToneWriter(int sampleRate, int rampSamples);

  // The tone's peak as a share of full scale (0..1); applies from the next
  // sample rendered.
  void SetGain(double gain);
  double Gain() const { return gain; }

  // A key-down (hertz > 0) or key-up (hertz 0) at sample position at. A
  // key-down while the key is down changes the pitch; a repeated key-up is
  // nothing. Edges come in time order.
  void Edge(double at, int hertz);

  // The next count samples of the stream.
  void Render(int16_t* out, size_t count);
  // Steps over count samples without producing them.
  void Skip(size_t count);

  // The position of the next sample rendered.
  int64_t Position() const { return position; }
  // The earliest position an edge can take and still have its whole ramp.
  double EarliestEdge() const { return static_cast<double>(position) + halfRamp; }
  // No tone sounding and none to come: from here on, only silence.
  bool Silent() const { return count == 0; }
  // Whether the key is down (the last edge was a key-down).
  bool KeyDown() const { return count > 0 && elements[Last()].up < 0; }
  // The position after which the last element has faded out completely;
  // meaningful while not Silent, or the position where silence began.
  double QuietFrom() const { return quietFrom; }
  // Where the last element's rise begins (its key-down less half a ramp).
  double LastRiseStart() const { return count > 0 ? elements[Last()].down - halfRamp : -1; }
  // Forgets every edge and starts over at position 0.
  void Restart();

 private:
  struct Element {
    double down;   // ramp centres, in samples
    double up;     // -1 while the key is down
    double shift;  // how far the key-down was moved for being late
    int hertz;
  };
  static constexpr size_t Capacity = 32;
  size_t Last() const { return (first + count - 1) % Capacity; }
  double Envelope(double n) const;
  void Advance(size_t samples);

  double rate;
  double ramp;      // samples
  double halfRamp;  // samples
  double gain = 0.5;
  Element elements[Capacity]{};
  size_t first = 0, count = 0;
  int64_t position = 0;
  double phase = 0;  // radians
  int hertz = 0;     // the pitch sounding
  double quietFrom = 0;
};

}  // namespace platform
