// Recordings of a receive line: tone and silence segments in milliseconds,
// and the level that tick k (k = 1, 2, ...) reads from them.
//
// Text form: one segment per line or per blank-separated token, "+N" tone
// for N ms and "-N" silence for N ms (N decimal, a fraction allowed); "#"
// starts a comment. Tick k happens k * 4369 / 1193182 s after the start; it
// reads the segment containing that instant, a boundary belonging to the
// later segment. After the last segment the line is silent (or, for a
// looping recording, the recording starts over).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Segment {
  bool tone;
  int64_t nanoseconds;
};

class Recording {
 public:
  // Parses the text form; on failure sets error to "FILE:LINE: reason".
  static bool ParseFile(const std::string& path, Recording& out, std::string& error);
  static bool ParseText(const std::string& text, const std::string& name, Recording& out, std::string& error);

  void Add(bool tone, int64_t nanoseconds);
  void SetLoop(bool loop) { loop_ = loop; }
  bool ToneAtTick(uint64_t k) const;
  // Number of whole ticks that fall inside the recording.
  uint64_t LengthTicks() const;
  int64_t LengthNanoseconds() const { return total_; }
  const std::vector<Segment>& Segments() const { return segments_; }
  // The text form.
  std::string ToText() const;

 private:
  std::vector<Segment> segments_;
  std::vector<int64_t> ends_;  // end of each segment, ns from the start
  int64_t total_ = 0;
  bool loop_ = false;
};

// The endless CW contact of the demo station (looping).
Recording MakeDemoRecording();

}  // namespace platform
