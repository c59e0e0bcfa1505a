// Recordings of a receive line: parsing the text form in one pass over the
// bytes, and the level each tick reads, from a whole recording or from
// the runs of ticks of one being read. Times are kept in whole nanoseconds and compared with the
// tick instants k * 4369 / 1193182 s in exact integer arithmetic, so a
// segment boundary that falls on a tick belongs to the later segment
// without rounding doubt.
#include "sim/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/names.h"

namespace sim {
using platform::FileKind;
using platform::ShownName;

// Longest recording accepted: about 11.5 days, far beyond any use, and
// small enough that the tick arithmetic below cannot overflow.
constexpr int64_t MaxRecordingNanoseconds = int64_t{1000000000} * 1000000;

// A token as it may be shown in a message: printable characters as they
// are, others as \xNN, and no more than MaxShownToken of them.
constexpr size_t MaxShownToken = 24;

static std::string Shown(const std::string& token) {
  std::string shown;
  for (size_t i = 0; i < token.size() && i < MaxShownToken; i++) {
    unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (token.size() > MaxShownToken) shown += "...";
  return shown;
}

// The blanks that separate tokens, as a stream of the C locale reads them.
static bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool EndsToken(unsigned char c) { return IsBlank(c) || c == '#'; }

static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

RecordingReader::RecordingReader(const std::string& name, SegmentSink& out) : name_(name), out_(out) {}

bool RecordingReader::Fail(const std::string& reason, std::string& error) {
  failure_ = ShownName(name_) + ":" + std::to_string(line_) + ": " + reason;
  error = failure_;
  return false;
}

// Most tokens are whole in their piece and plainly formed ("+60",
// "-181.234567"): those are read at once. Any other (cut by the piece's
// end, with more digits than that, or no segment at all) is read byte by
// byte, which decides every case.
bool RecordingReader::Feed(const char* text, size_t count, std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  size_t i = 0;
  while (i < count) {
    if (inComment_) {
      const void* end = std::memchr(text + i, '\n', count - i);
      if (!end) return true;
      i = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
      inComment_ = false;
      line_++;
      continue;
    }
    if (inToken_) {
      for (; i < count && !EndsToken(static_cast<unsigned char>(text[i])); i++)
        if (!TokenByte(static_cast<unsigned char>(text[i]), error)) return false;
      if (i == count) return true;
      if (!EndToken(error)) return false;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsBlank(c)) {
      if (c == '\n') line_++;
      i++;
    } else if (c == '#') {
      inComment_ = true;
      i++;
    } else if (!QuickToken(text, count, i, error)) {
      if (!failure_.empty()) return false;
      StartToken(c);
      i++;
    }
  }
  return true;
}

// Eight bytes from p, the first in the lowest byte.
static uint64_t LoadEight(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// How many of the eight bytes in x, from the lowest, are digits before the
// first that is not one.
static unsigned LeadingDigits(uint64_t x) {
  constexpr uint64_t Ones = 0x0101010101010101;
  // Per byte, not zero where the byte is no digit: its high nibble is not
  // 3, or its low nibble is 10 or more (6 added carries into bit 4).
  uint64_t notDigit = ((x & 0xF0 * Ones) ^ 0x30 * Ones) | (((x & 0x0F * Ones) + 0x06 * Ones) & 0x10 * Ones);
  uint64_t marked = (((notDigit & 0x7F * Ones) + 0x7F * Ones) | notDigit) & 0x80 * Ones;
  return marked == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marked)) / 8;
}

// The value of the first count (1..8) bytes of x, all digits, the first
// the most significant.
static int64_t DigitsValue(uint64_t x, unsigned count) {
  // The digits' values, moved up so that zeros lead: eight digits.
  uint64_t v = (x - 0x3030303030303030) << (8 * (8 - count));
  v = v * 10 + (v >> 8);  // pairs of digits in every other byte
  v = (((v & 0x000000FF000000FF) * (100 + (uint64_t{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (uint64_t{10000} << 32)))) >> 32;
  return static_cast<int64_t>(v);
}

bool RecordingReader::QuickToken(const char* text, size_t count, size_t& i, std::string& error) {
  // The longest token read here with what follows it: a sign, eight whole
  // digits (far below the longest segment), a dot, six fraction digits
  // (exact in ns), a blank and a byte. Near the piece's end the rest is
  // copied and padded with a byte no token holds, so no test of the end
  // is made.
  constexpr size_t Longest = 18;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text + i);
  size_t n = count - i;
  unsigned char padded[Longest];
  if (n < Longest) {
    std::memcpy(padded, p, n);
    std::memset(padded + n, 'x', Longest - n);
    p = padded;
  }
  if (p[0] != '+' && p[0] != '-') return false;
  uint64_t bytes = LoadEight(p + 1);
  unsigned digits = LeadingDigits(bytes);
  int64_t whole = digits > 0 ? DigitsValue(bytes, digits) : 0;
  size_t j = 1 + digits;
  int64_t fraction = 0;  // in ns
  if (p[j] == '.') {
    // What a fraction's digits are worth in ns, by how many there are.
    static constexpr int64_t worth[7] = {0, 100000, 10000, 1000, 100, 10, 1};
    bytes = LoadEight(p + j + 1);
    unsigned fractionDigits = LeadingDigits(bytes);
    if (fractionDigits > 6) return false;
    if (fractionDigits > 0) fraction = DigitsValue(bytes, fractionDigits) * worth[fractionDigits];
    digits += fractionDigits;
    j += 1 + fractionDigits;
  }
  if (digits == 0 || !EndsToken(p[j])) return false;
  if (!AddSegment(p[0] == '+', whole * 1000000 + fraction, error)) return false;
  i += j;
  return true;
}

void RecordingReader::StartToken(unsigned char c) {
  inToken_ = true;
  shown_.assign(1, static_cast<char>(c));
  valid_ = c == '+' || c == '-';
  tone_ = c == '+';
  inFraction_ = roundUp_ = false;
  whole_ = fraction_ = scale_ = 0;
  digits_ = fractionDigits_ = 0;
}

// "N" or "N.FFF" milliseconds after the sign; fractions finer than a
// nanosecond are rounded.
bool RecordingReader::TokenByte(unsigned char c, std::string& error) {
  if (shown_.size() <= MaxShownToken) shown_ += static_cast<char>(c);
  if (!valid_) {
    // Refused already: the message needs no more of it.
    return shown_.size() <= MaxShownToken || EndToken(error);
  }
  if (IsDigit(c)) {
    int d = c - '0';
    if (!inFraction_) {
      if (whole_ > MaxRecordingNanoseconds / 1000000) {
        valid_ = false;
        return true;
      }
      whole_ = whole_ * 10 + d;
    } else {
      if (scale_ > 0) {
        fraction_ += d * scale_;
        scale_ /= 10;
      } else if (fractionDigits_ == 6) {
        roundUp_ = d >= 5;
      }
      fractionDigits_++;
    }
    digits_++;
  } else if (c == '.' && !inFraction_) {
    inFraction_ = true;
    scale_ = 100000;  // the first fractional digit of a millisecond is 100000 ns
  } else {
    valid_ = false;
  }
  return true;
}

bool RecordingReader::EndToken(std::string& error) {
  inToken_ = false;
  int64_t nanoseconds = valid_ ? whole_ * 1000000 + fraction_ + (roundUp_ ? 1 : 0) : 0;
  if (!valid_ || digits_ == 0 || nanoseconds > MaxRecordingNanoseconds)
    return Fail("'" + Shown(shown_) + "' is not a segment (+N for N ms of tone, -N for N ms of silence)", error);
  return AddSegment(tone_, nanoseconds, error);
}

bool RecordingReader::AddSegment(bool tone, int64_t nanoseconds, std::string& error) {
  if (total_ + nanoseconds > MaxRecordingNanoseconds) return Fail("the recording is too long", error);
  total_ += nanoseconds;
  out_.Add(tone, nanoseconds);
  return true;
}

bool RecordingReader::Finish(std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  return !inToken_ || EndToken(error);
}

bool Recording::ParseText(const std::string& text, const std::string& name, Recording& out, std::string& error) {
  out = Recording();
  RecordingReader reader(name, out);
  return reader.Feed(text.data(), text.size(), error) && reader.Finish(error);
}

bool Recording::ParseFile(const std::string& path, Recording& out, std::string& error) {
  out = Recording();
  if (ReadRecordingFile(path, out, error)) return true;
  out = Recording();
  return false;
}

// Largest recording file read: some millions of segments, tens of days of
// ordinary Morse.
constexpr int64_t MaxRecordingFileBytes = int64_t{64} << 20;

static std::string SystemReason(int error) { return std::strerror(error); }

bool ReadRecordingFile(const std::string& path, SegmentSink& out, std::string& error) {
  auto refuse = [&](const std::string& reason) {
    error = ShownName(path) + ": " + reason;
    return false;
  };
  auto tooLarge = [&] {
    return refuse("too large for a recording (more than " + std::to_string(MaxRecordingFileBytes >> 20) + " MiB)");
  };
  // Only a plain file, and looked at before it is opened: a device such as
  // /dev/zero never ends, and opening a FIFO would wake the writer
  // waiting on it (and it may never deliver).
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return refuse("cannot be read: " + SystemReason(errno));
  if (!S_ISREG(info.st_mode)) return refuse(std::string("is ") + FileKind(info.st_mode) + ", not a plain file");
  if (info.st_size > MaxRecordingFileBytes) return tooLarge();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refuse("cannot be read: " + SystemReason(errno));
  auto refuseOpen = [&](const std::string& reason) {
    close(fd);
    return refuse(reason);
  };
  // What was opened is what is read: if something else took the name
  // meanwhile, it is looked at again.
  if (fstat(fd, &info) != 0) return refuseOpen("cannot be read: " + SystemReason(errno));
  if (!S_ISREG(info.st_mode)) return refuseOpen(std::string("is ") + FileKind(info.st_mode) + ", not a plain file");
  RecordingReader reader(path, out);
  char chunk[65536];
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuseOpen("cannot be read: " + SystemReason(errno));
    if (n == 0) break;
    total += n;
    if (total > MaxRecordingFileBytes) {
      close(fd);
      return tooLarge();
    }
    if (!reader.Feed(chunk, static_cast<size_t>(n), error)) {
      close(fd);
      return false;
    }
    out.PieceRead();
  }
  // A file written while it was read may have given a mix of old and new
  // text: refused, not taken for the recording.
  struct stat after;
  bool changed = fstat(fd, &after) != 0 || after.st_size != total || after.st_mtim.tv_sec != info.st_mtim.tv_sec ||
                 after.st_mtim.tv_nsec != info.st_mtim.tv_nsec;
  close(fd);
  if (changed) return refuse("changed while it was read");
  return reader.Finish(error);
}

bool WriteRecordingFile(const std::string& path, const std::string& text, std::string& error) {
  auto refuse = [&](const std::string& reason) {
    error = ShownName(path) + ": " + reason;
    return false;
  };
  // A plain file or a new name only, looked at before anything is opened:
  // opening a FIFO for writing waits for a reader (or wakes the one that
  // waits), a device is not ours to write on.
  struct stat info;
  bool created = false;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode))
      return refuse(std::string("is ") + FileKind(info.st_mode) + ", not a plain file; nothing was written");
  } else if (errno == ENOENT) {
    created = true;
  } else {
    return refuse("cannot be written: " + SystemReason(errno));
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return refuse("cannot be written: " + SystemReason(errno));
  auto fail = [&](const std::string& reason) {
    close(fd);
    if (created) unlink(path.c_str());
    return refuse(reason);
  };
  if (fstat(fd, &info) != 0) return fail("cannot be written: " + SystemReason(errno));
  if (!S_ISREG(info.st_mode)) {
    created = false;  // not ours to take away
    return fail(std::string("is ") + FileKind(info.st_mode) + ", not a plain file; nothing was written");
  }
  if (ftruncate(fd, 0) != 0) return fail("cannot be written: " + SystemReason(errno));
  const char* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot be written: " + SystemReason(n < 0 ? errno : EIO));
    next += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    int e = errno;
    if (created) unlink(path.c_str());
    return refuse("cannot be written: " + SystemReason(e));
  }
  return true;
}

void Recording::Add(bool tone, int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  total_ += nanoseconds;
  uint64_t entry = static_cast<uint64_t>(total_) << 1 | (tone ? 1u : 0u);
  if (!ends_.empty() && (ends_.back() & 1) == (entry & 1))
    ends_.back() = entry;
  else
    ends_.push_back(entry);
}

Segment Recording::SegmentAt(size_t i) const {
  int64_t start = i == 0 ? 0 : static_cast<int64_t>(ends_[i - 1] >> 1);
  return {(ends_[i] & 1) != 0, static_cast<int64_t>(ends_[i] >> 1) - start};
}

std::vector<Segment> Recording::Segments() const {
  std::vector<Segment> segments;
  segments.reserve(ends_.size());
  for (size_t i = 0; i < ends_.size(); i++) segments.push_back(SegmentAt(i));
  return segments;
}

// Instant of tick k in nanoseconds, rounded down; with the remainder the
// comparison "tick k lies at or after t" stays exact:
// k * 4369e9 / 1193182 >= t  <=>  k * 4369e9 >= t * 1193182.
static __int128 TickScaled(uint64_t k) { return static_cast<__int128>(k) * 4369 * 1000000000; }
static __int128 TimeScaled(int64_t t) { return static_cast<__int128>(t) * 1193182; }

// The segment that holds the scaled instant at: the first whose end lies
// after it (ends.size() when none does).
static size_t SegmentHolding(const std::vector<uint64_t>& ends, __int128 at) {
  size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (TimeScaled(static_cast<int64_t>(ends[mid] >> 1)) > at)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool Recording::ToneAtTick(uint64_t k) const {
  if (total_ == 0) return false;
  __int128 at = TickScaled(k);
  if (at >= TimeScaled(total_)) {
    if (!loop_) return false;
    at %= TimeScaled(total_);
  }
  size_t lo = SegmentHolding(ends_, at);
  return lo < ends_.size() && (ends_[lo] & 1) != 0;
}

uint64_t Recording::SteadyThroughTick(uint64_t k) const {
  if (total_ == 0) return UINT64_MAX;
  __int128 at = TickScaled(k);
  __int128 cycleStart = 0;
  if (at >= TimeScaled(total_)) {
    if (!loop_) return UINT64_MAX;
    cycleStart = at - at % TimeScaled(total_);
    at -= cycleStart;
  }
  size_t lo = SegmentHolding(ends_, at);
  if (lo >= ends_.size() || (!loop_ && lo + 1 == ends_.size() && (ends_[lo] & 1) == 0)) return UINT64_MAX;
  __int128 end = cycleStart + TimeScaled(static_cast<int64_t>(ends_[lo] >> 1));
  // A looping recording's last segment goes on into its first when they
  // are at one level.
  if (loop_ && lo + 1 == ends_.size() && (ends_[0] & 1) == (ends_[lo] & 1)) {
    if (ends_.size() == 1) return UINT64_MAX;
    end += TimeScaled(static_cast<int64_t>(ends_[0] >> 1));
  }
  // The last tick before the segment's end.
  __int128 last = (end - 1) / TickScaled(1);
  return last > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(last);
}

uint64_t Recording::LengthTicks() const {
  // The last k with k * 4369e9 < total * 1193182.
  __int128 limit = TimeScaled(total_);
  if (limit == 0) return 0;
  return static_cast<uint64_t>((limit - 1) / (static_cast<__int128>(4369) * 1000000000));
}

// The first tick at or after instant t (ns): from the nearest double, then
// made exact.
static uint64_t FirstTickAtOrAfter(int64_t t) {
  __int128 at = TimeScaled(t);
  auto k = static_cast<uint64_t>(static_cast<double>(t) * (1193182.0 / 4369e9));
  while (TickScaled(k) < at) k++;
  while (k > 0 && TickScaled(k - 1) >= at) k--;
  return k;
}

void RecordedLine::Add(bool tone, int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  total_ += nanoseconds;
  uint64_t end = FirstTickAtOrAfter(total_);
  if (end == knownEnd_) return;  // no tick falls inside
  if (runs_.empty() || (runs_.back() & 1) != (tone ? 1u : 0u)) {
    // The runs already played go once they are half of what is held.
    if (cursor_ > 0 && cursor_ >= runs_.size() / 2) {
      runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(cursor_));
      cursor_ = 0;
    }
    runs_.push_back(knownEnd_ << 1 | (tone ? 1u : 0u));
  }
  knownEnd_ = end;
}

void RecordedLine::Seek(uint64_t k) {
  while (cursor_ + 1 < runs_.size() && (runs_[cursor_ + 1] >> 1) <= k) cursor_++;
  while (cursor_ > 0 && (runs_[cursor_] >> 1) > k) cursor_--;
}

bool RecordedLine::ToneAtTick(uint64_t k) {
  if (k >= knownEnd_) return false;
  Seek(k);
  return (runs_[cursor_] & 1) != 0;
}

uint64_t RecordedLine::NextChangeTick(uint64_t k) {
  if (k >= knownEnd_) return finished_ ? UINT64_MAX : k + 1;
  Seek(k);
  if (cursor_ + 1 < runs_.size()) return runs_[cursor_ + 1] >> 1;
  // In the last run: silence after the end, or what the next segments say.
  bool tone = (runs_[cursor_] & 1) != 0;
  return finished_ && !tone ? UINT64_MAX : knownEnd_;
}

std::string Recording::ToText() const {
  std::string text;
  char token[48];
  for (size_t i = 0; i < ends_.size(); i++) {
    Segment segment = SegmentAt(i);
    int64_t whole = segment.nanoseconds / 1000000;
    int64_t fraction = segment.nanoseconds % 1000000;
    if (fraction == 0)
      std::snprintf(token, sizeof token, "%c%lld\n", segment.tone ? '+' : '-', static_cast<long long>(whole));
    else
      std::snprintf(token, sizeof token, "%c%lld.%06lld\n", segment.tone ? '+' : '-', static_cast<long long>(whole),
                    static_cast<long long>(fraction));
    text += token;
  }
  return text;
}

}  // namespace sim
