// Recordings of a receive line: tone and silence segments in milliseconds,
// and the level that tick k (k = 1, 2, ...) reads from them, either from a
// whole recording held in memory or from one played as it is read.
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

namespace sim {

struct Segment {
  bool tone;
  int64_t nanoseconds;
};

// Where a RecordingReader puts what it reads: the segments in order, and
// after each piece of a file (ReadRecordingFile) a call to PieceRead, the
// point at which what has come so far may be used.
class SegmentSink {
 public:
  virtual void Add(bool tone, int64_t nanoseconds) = 0;
  virtual void PieceRead() {}

 protected:
  ~SegmentSink() = default;
};

// A whole recording, held as its segments.
class Recording : public SegmentSink {
 public:
  // Parses the text form; on failure sets error to "FILE:LINE: reason" or
  // "FILE: reason". Only a plain file is read, as ReadRecordingFile does.
  static bool ParseFile(const std::string& path, Recording& out, std::string& error);
  static bool ParseText(const std::string& text, const std::string& name, Recording& out, std::string& error);

  // Appends a segment; one at the level of the last segment lengthens it.
  void Add(bool tone, int64_t nanoseconds) override;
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
  // Per segment, its end in ns from the start times two, plus one for a
  // tone: eight bytes a segment, and increasing, so a binary search finds
  // the segment of an instant.
  std::vector<uint64_t> ends_;
  int64_t total_ = 0;
  bool loop_ = false;
};

// A recording's level tick by tick while it is still being read: segments
// are added in order and the ticks of each piece played before the next
// piece is added, so only the runs of ticks at one level from the tick
// being played to the last segment added are held, eight bytes a run.
class RecordedLine : public SegmentSink {
 public:
  void Add(bool tone, int64_t nanoseconds) override;
  // No segment follows: the line is silent after the last one.
  void Finish() { finished_ = true; }
  // Ticks 1..KnownTicks() fall inside the segments added so far; once
  // finished, that is the recording's LengthTicks.
  uint64_t KnownTicks() const { return knownEnd_ > 0 ? knownEnd_ - 1 : 0; }
  // Whether the segments added tell tick k's level: k is no later than
  // KnownTicks(), or the line is finished.
  bool Tells(uint64_t k) const { return finished_ || k <= KnownTicks(); }
  // The level tick k reads, for k that Tells and not before the first
  // tick of the piece being played (the runs before it are let go as
  // segments are added).
  bool ToneAtTick(uint64_t k);
  // The first tick after k whose level differs from tick k's, as far as
  // the segments added tell: the first tick past them while more may come
  // (which may find the level unchanged); UINT64_MAX when the line stays
  // as it is for good. k as for ToneAtTick.
  uint64_t NextChangeTick(uint64_t k);
  // The last tick from k on that reads tick k's level, in the same way.
  uint64_t SteadyThroughTick(uint64_t k) {
    uint64_t next = NextChangeTick(k);
    return next == UINT64_MAX ? next : next - 1;
  }
  // Runs held in memory, played ones not yet let go included.
  size_t HeldRuns() const { return runs_.size(); }

 private:
  void Seek(uint64_t k);
  // Per run, its first tick times two, plus one for a tone; runs alternate
  // and none is empty. runs_[cursor_] holds the tick last asked.
  std::vector<uint64_t> runs_;
  size_t cursor_ = 0;
  int64_t total_ = 0;      // ns added
  uint64_t knownEnd_ = 0;  // the first tick at or after total_
  bool finished_ = false;
};

// The text form read piece by piece, as a file is read: Feed the pieces in
// order, then Finish.
class RecordingReader {
 public:
  // name is what messages call the text.
  RecordingReader(const std::string& name, SegmentSink& out);
  // False on the first error, with error set as "NAME:LINE: reason"; every
  // call after that fails the same way.
  bool Feed(const char* text, size_t count, std::string& error);
  bool Finish(std::string& error);

 private:
  // The token from text[i] when it is whole in the piece and of the
  // common form: true with i past it, false with nothing read.
  bool QuickToken(const char* text, size_t count, size_t& i, std::string& error);
  // One byte of a token read byte by byte.
  bool TokenByte(unsigned char c, std::string& error);
  void StartToken(unsigned char c);
  bool EndToken(std::string& error);
  bool AddSegment(bool tone, int64_t nanoseconds, std::string& error);
  bool Fail(const std::string& reason, std::string& error);

  std::string name_;
  SegmentSink& out_;
  int64_t total_ = 0;  // ns read
  std::string failure_;
  long line_ = 1;
  bool inComment_ = false;
  bool inToken_ = false;
  // The token being read byte by byte: its first bytes for a message, and
  // its value as far as it has come ("+" or "-", digits, "." and fraction
  // digits).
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

// Reads the recording file at path into out, a piece at a time, calling
// out.PieceRead() after each. Only a plain file is read (a device or a
// FIFO may never end), and only as much of it as a recording can hold; the
// file is read once, and a file that changes while it is read is refused
// (after what was read of it went to out). On failure sets error to
// "FILE:LINE: reason" or "FILE: reason".
bool ReadRecordingFile(const std::string& path, SegmentSink& out, std::string& error);

// Writes a recording's text to path, which must be a plain file (written
// over) or a new name; a FIFO, device or directory is refused without
// being opened. On failure sets error to "FILE: reason".
bool WriteRecordingFile(const std::string& path, const std::string& text, std::string& error);

// The endless CW contact of the demo station (looping).
Recording MakeDemoRecording();

}  // namespace sim
