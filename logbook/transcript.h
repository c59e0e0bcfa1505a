// The transcript: what was received (the TEXT window's stream) and what was
// sent (each character as its keying begins) appended to a file as lines
// stamped with the UTC time of their first character and RX or TX.
//
// The tick hands each character over through a fixed ring, without waiting
// or allocating; a thread of the transcript's own takes them from there and
// writes, at least once a second. A failing write stops the transcript
// with a line on stderr; the station goes on, and the file keeps whole
// lines only (the part of the line in progress that was written is taken
// off again).
#pragma once

#include <cstdint>
#include <string>

// A new line begins when the direction changes or after more than this
// between two characters (the blanks between words do not count).
constexpr int64_t TranscriptGapMilliseconds = 10000;

// Makes transcript lines out of characters, one at a time. Characters are
// CP437 and written as UTF-8; runs of blanks are written as one, and none
// at the start or end of a line.
class TranscriptLines {
 public:
  // A character received ('R') or sent ('T') at UTC milliseconds `at`;
  // what it adds to the file is appended to out.
  void Add(int64_t at, char direction, uint8_t ch, std::string& out);
  // Ends the line once the gap has passed without a character.
  void Idle(int64_t now, std::string& out);
  // Ends the line in progress.
  void End(std::string& out);

 private:
  bool open_ = false;
  char direction_ = 0;
  int64_t last_ = 0;  // when the line's last character other than a blank came
  bool blankPending_ = false;
};

// Whether the file can be the transcript, found out without opening or
// making it.
bool CheckTranscript(const std::string& path, std::string& error);
// Opens (or makes) the file for appending; refuses what is not a plain file.
bool OpenTranscript(const std::string& path, std::string& error);
bool TranscriptOpen();
// Starts the writer thread on the opened file.
void StartTranscript();
// Writes what is still waiting, ends the last line and closes the file.
// Safe to call more than once, and with no transcript.
void StopTranscript();

// The tick's side: each character as it happens. They take no lock and
// never wait; when the ring is full the character is dropped and counted.
void TranscriptReceived(const uint8_t* text, int count);
void TranscriptKeyed(uint8_t ch);

// The clock that stamps the characters (UtcMilliseconds unless a test sets
// another); nullptr puts UtcMilliseconds back.
void SetTranscriptClock(int64_t (*now)());
