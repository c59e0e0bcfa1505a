// The transcript: the tick's ring of characters, the writer thread and the
// lines it makes.
#include "logbook/transcript.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/cp437.h"
#include "platform/key_codes.h"
#include "platform/names.h"
#include "platform/platform.h"

// --- Lines ---------------------------------------------------------------------

static void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    // Three bytes reach U+FFFF, so u must not be larger. U+221A becomes E2 88 9A.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

static std::string Stamp(int64_t at, char direction) {
  UtcTime t = UtcTimeOf(at);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02dZ %s ", t.year, t.month, t.day, t.hour, t.minute,
                t.second, direction == 'T' ? "TX" : "RX");
  return text;
}

// A line holds one direction and no pause above the gap limit. A blank is only remembered, and
// written when another character follows on the same line, so lines neither start nor end with one
// and "A", two blanks, "B" give "A B". Blanks leave last_ alone, so they do not keep a line open.
void TranscriptLines::Add(int64_t at, char direction, uint8_t ch, std::string& out) {
  if (open_ && (direction != direction_ || at - last_ > TranscriptGapMilliseconds)) End(out);
  if (ch == ' ') {
    if (open_) blankPending_ = true;
    return;
  }
  if (!open_) {
    out += Stamp(at, direction);
    open_ = true;
    direction_ = direction;
  } else if (blankPending_) {
    out += ' ';
  }
  blankPending_ = false;
  last_ = at;
  AppendUtf8(out, platform::Cp437ToUnicode(ch));
}

// Add sees a pause only when the next character comes; this ends the line while nothing arrives.
void TranscriptLines::Idle(int64_t now, std::string& out) {
  if (open_ && now - last_ > TranscriptGapMilliseconds) End(out);
}

void TranscriptLines::End(std::string& out) {
  if (open_) out += '\n';
  open_ = false;
  blankPending_ = false;
}

// --- The tick's ring --------------------------------------------------------------

namespace {

struct Event {
  int64_t at;
  uint8_t ch;
  char direction;
};

// One producer (the tick) and one consumer (the writer): each index is
// written by one side only.
constexpr uint32_t RingSize = 4096;
Event ring[RingSize];
// Both indices run on past RingSize and wrap at 2^32, a multiple of 4096, so slots stay in
// sequence and head - tail is the fill even across the wrap: head 3 and tail 4294967295 give 4.
std::atomic<uint32_t> ringHead{0};  // next slot the tick fills
std::atomic<uint32_t> ringTail{0};  // next slot the writer takes
std::atomic<uint32_t> dropped{0};

std::atomic<int64_t (*)()> stampClock{UtcMilliseconds};

// When the ring is full the new character is dropped and counted, so the tick never waits for the
// writer.
void Put(int64_t at, char direction, uint8_t ch) {
  uint32_t head = ringHead.load(std::memory_order_relaxed);
  if (head - ringTail.load(std::memory_order_acquire) >= RingSize) {
    dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ring[head % RingSize] = Event{at, ch, direction};
  // Release makes the filled slot visible before the index that announces it; Drain's acquire load
  // is the other half.
  ringHead.store(head + 1, std::memory_order_release);
}

// --- The writer ---------------------------------------------------------------------

std::string transcriptPath;
AppendFile* file = nullptr;
std::atomic<bool> accepting{false};  // the tick's characters are taken
std::thread writer;
std::mutex writerMutex;
std::condition_variable writerWake;
bool stopping = false;  // under writerMutex
TranscriptLines lines;  // the writer's own, and StopTranscript's after it
bool failed = false;    // likewise

constexpr auto WriterPeriod = std::chrono::milliseconds(250);

// Takes what the ring holds into lines, and writes it.
void Drain(bool ending) {
  std::string out;
  uint32_t tail = ringTail.load(std::memory_order_relaxed);
  uint32_t head = ringHead.load(std::memory_order_acquire);
  for (; tail != head; tail++) {
    const Event& event = ring[tail % RingSize];
    lines.Add(event.at, event.direction, event.ch, out);
  }
  // Moved only after the events are read, since from here on Put may overwrite their slots.
  ringTail.store(tail, std::memory_order_release);
  if (ending)
    lines.End(out);
  else
    lines.Idle(stampClock.load()(), out);
  // After a failed write the ring is still emptied and the text discarded, so the tick does not
  // find it full and count losses.
  if (out.empty() || failed) return;
  std::string error;
  if (!WriteAppendFile(file, out, error)) {
    failed = true;
    // While the terminal is taken stderr is held, and shown after the ending.
    std::fprintf(stderr, "tonekey: the transcript %s stopped: %s\n", platform::ShownName(transcriptPath).c_str(),
                 error.c_str());
  }
}

void WriterLoop() {
  std::unique_lock<std::mutex> hold(writerMutex);
  while (!stopping) {
    // An early wake only causes an extra Drain. The mutex is let go during Drain, so
    // StopTranscript can set stopping without waiting for the disk, and stopping is checked again
    // once it is retaken.
    writerWake.wait_for(hold, WriterPeriod);
    if (stopping) break;
    hold.unlock();
    Drain(false);
    hold.lock();
  }
}

}  // namespace

bool CheckTranscript(const std::string& path, std::string& error) {
  std::string reason;
  if (CanAppendToFile(path, reason)) return true;
  error = "--transcript: " + platform::ShownName(path) + ": " + reason;
  return false;
}

bool OpenTranscript(const std::string& path, std::string& error) {
  std::string reason;
  file = OpenAppendFile(path, reason);
  if (!file) {
    error = "cannot open the transcript " + platform::ShownName(path) + ": " + reason;
    return false;
  }
  transcriptPath = path;
  failed = false;
  lines = TranscriptLines();
  return true;
}

bool TranscriptOpen() { return file != nullptr; }

void StartTranscript() {
  if (!file || writer.joinable()) return;
  // Skips characters left from before this start. The tail is otherwise the consumer's to move;
  // here no writer thread runs yet.
  ringTail.store(ringHead.load());
  dropped.store(0);
  stopping = false;
  accepting.store(true);
  writer = ThreadWithoutSignals(WriterLoop);
}

// The order matters: new characters are refused first, then the writer is joined, which leaves
// this thread the ring's only consumer. The final Drain can then end the open line before the file
// is closed.
void StopTranscript() {
  accepting.store(false);
  if (writer.joinable()) {
    {
      // Setting it under the mutex keeps it from falling between the writer's check and its wait,
      // where the wake would be missed and the join delayed by up to 250 ms.
      std::lock_guard<std::mutex> hold(writerMutex);
      stopping = true;
    }
    writerWake.notify_one();
    writer.join();
  }
  if (!file) return;
  Drain(true);
  if (uint32_t lost = dropped.exchange(0))
    std::fprintf(stderr, "tonekey: the transcript %s misses %u characters: its writer fell behind\n",
                 platform::ShownName(transcriptPath).c_str(), lost);
  CloseAppendFile(file);
  file = nullptr;
}

void TranscriptReceived(const uint8_t* text, int count) {
  if (!accepting.load(std::memory_order_relaxed)) return;
  // One stamp serves the whole batch, so no gap can arise inside it.
  int64_t at = stampClock.load(std::memory_order_relaxed)();
  for (int i = 0; i < count; i++) Put(at, 'R', text[i]);
}

void TranscriptKeyed(uint8_t ch) {
  if (!accepting.load(std::memory_order_relaxed)) return;
  int64_t at = stampClock.load(std::memory_order_relaxed)();
  // Procedural signs as the TEXT window shows them received.
  const char* text = nullptr;
  // The leading blank separates the sign from the word before it: " AR" after "K" reads "K AR",
  // and at the start of a line Add drops it. "TU" has none and joins what precedes it.
  switch (ch) {
    case KeyCtrlA: text = " AR"; break;
    case KeyCtrlS: text = " SK"; break;
    case KeyTab: text = " \xFB"; break;  // understood: a check mark
    case KeyCtrlT: text = "TU"; break;
    default: break;
  }
  if (!text) return Put(at, 'T', ch);
  for (; *text; text++) Put(at, 'T', static_cast<uint8_t>(*text));
}

// The clock is called from the writer thread as well as by the functions that take characters, so
// a replacement must allow calls from both.
void SetTranscriptClock(int64_t (*now)()) { stampClock.store(now ? now : UtcMilliseconds); }
