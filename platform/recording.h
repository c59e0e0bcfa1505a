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

#include <cstddef>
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
  // Parses the text form; on failure sets error to "FILE:LINE: reason" or
  // "FILE: reason". Only a plain file is read (a device or a FIFO may never
  // end), and only as much of it as a recording can hold; the file is read
  // once, and a file that changes while it is read is refused.
  static bool ParseFile(const std::string& path, Recording& out, std::string& error);
  static bool ParseText(const std::string& text, const std::string& name, Recording& out, std::string& error);

  // Appends a segment; one at the level of the last segment lengthens it.
  void Add(bool tone, int64_t nanoseconds);
  void SetLoop(bool loop) { loop_ = loop; }
  bool ToneAtTick(uint64_t k) const;
  // A tick j >= k up to which ToneAtTick(j) is ToneAtTick(k) (the last tick
  // of k's segment; UINT64_MAX for the silence after the end).
  uint64_t SteadyThroughTick(uint64_t k) const;
  // Number of whole ticks that fall inside the recording.
  uint64_t LengthTicks() const;
  int64_t LengthNanoseconds() const { return total_; }
  size_t SegmentCount() const { return ends_.size(); }
  Segment SegmentAt(size_t i) const;
  // All segments, as a copy.
  std::vector<Segment> Segments() const;
  // The text form.
  std::string ToText() const;

 private:
  friend class RecordingReader;
  // Per segment, its end in ns from the start times two, plus one for a
  // tone: eight bytes a segment, and increasing, so a binary search finds
  // the segment of an instant.
  std::vector<uint64_t> ends_;
  int64_t total_ = 0;
  bool loop_ = false;
};

// The text form read piece by piece, as a file is read: Feed the pieces in
// order, then Finish. out is emptied first and holds the segments read.
class RecordingReader {
 public:
  // name is what messages call the text; sizeHint (the text's length, when
  // known) lets the segments be laid out at once.
  RecordingReader(const std::string& name, Recording& out, size_t sizeHint = 0);
  // False on the first error, with error set as "NAME:LINE: reason"; every
  // call after that fails the same way.
  bool Feed(const char* text, size_t count, std::string& error);
  bool Finish(std::string& error);

 private:
  bool EndToken(std::string& error);
  bool Fail(const std::string& reason, std::string& error);

  std::string name_;
  Recording& out_;
  std::string failure_;
  long line_ = 1;
  bool inComment_ = false;
  bool inToken_ = false;
  // The token being read: its first bytes for a message, and its value as
  // far as it has come ("+" or "-", digits, "." and fraction digits).
  std::string shown_;
  bool valid_ = false;
  bool tone_ = false;
  bool inFraction_ = false;
  bool roundUp_ = false;
  int64_t whole_ = 0;
  int64_t fraction_ = 0;  // in nanoseconds
  int64_t scale_ = 0;     // what the next fraction digit is worth, in ns
  long digits_ = 0;
  long fractionDigits_ = 0;
};

// Writes a recording's text to path, which must be a plain file (written
// over) or a new name; a FIFO, device or directory is refused without
// being opened. On failure sets error to "FILE: reason".
bool WriteRecordingFile(const std::string& path, const std::string& text, std::string& error);

// The endless CW contact of the demo station (looping).
Recording MakeDemoRecording();

}  // namespace platform
