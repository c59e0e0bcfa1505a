// Recordings of a receive line: parsing the text form, and the level each
// tick reads. Times are kept in whole nanoseconds and compared with the
// tick instants k * 4369 / 1193182 s in exact integer arithmetic, so a
// segment boundary that falls on a tick belongs to the later segment
// without rounding doubt.
#include "platform/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/names.h"

namespace platform {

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

RecordingReader::RecordingReader(const std::string& name, Recording& out, size_t sizeHint) : name_(name), out_(out) {
  out_ = Recording();
  // A segment takes at least three bytes ("+1" and a blank), the last two;
  // the room is only address space until segments fill it.
  out_.ends_.reserve(sizeHint / 3 + 1);
}

bool RecordingReader::Fail(const std::string& reason, std::string& error) {
  failure_ = ShownName(name_) + ":" + std::to_string(line_) + ": " + reason;
  error = failure_;
  return false;
}

// "N" or "N.FFF" milliseconds after the sign; fractions finer than a
// nanosecond are rounded.
bool RecordingReader::Feed(const char* text, size_t count, std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  for (size_t i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (inComment_) {
      if (c == '\n') {
        inComment_ = false;
        line_++;
      }
      continue;
    }
    if (IsBlank(c) || c == '#') {
      if (inToken_ && !EndToken(error)) return false;
      if (c == '\n') line_++;
      inComment_ = c == '#';
      continue;
    }
    if (!inToken_) {
      inToken_ = true;
      shown_.assign(1, static_cast<char>(c));
      valid_ = c == '+' || c == '-';
      tone_ = c == '+';
      inFraction_ = roundUp_ = false;
      whole_ = fraction_ = scale_ = 0;
      digits_ = fractionDigits_ = 0;
      continue;
    }
    if (shown_.size() <= MaxShownToken) shown_ += static_cast<char>(c);
    if (!valid_) {
      // Refused already: the message needs no more of it.
      if (shown_.size() > MaxShownToken && !EndToken(error)) return false;
      continue;
    }
    if (c >= '0' && c <= '9') {
      int d = c - '0';
      if (!inFraction_) {
        if (whole_ > MaxRecordingNanoseconds / 1000000) {
          valid_ = false;
          continue;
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
  }
  return true;
}

bool RecordingReader::EndToken(std::string& error) {
  inToken_ = false;
  int64_t nanoseconds = valid_ ? whole_ * 1000000 + fraction_ + (roundUp_ ? 1 : 0) : 0;
  if (!valid_ || digits_ == 0 || nanoseconds > MaxRecordingNanoseconds)
    return Fail("'" + Shown(shown_) + "' is not a segment (+N for N ms of tone, -N for N ms of silence)", error);
  if (out_.total_ + nanoseconds > MaxRecordingNanoseconds) return Fail("the recording is too long", error);
  out_.Add(tone_, nanoseconds);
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
  RecordingReader reader(name, out, text.size());
  return reader.Feed(text.data(), text.size(), error) && reader.Finish(error);
}

// Largest recording file read: some millions of segments, tens of days of
// ordinary Morse. Its segments are held in memory, eight bytes each.
constexpr int64_t MaxRecordingFileBytes = int64_t{64} << 20;

static std::string SystemReason(int error) { return std::strerror(error); }

bool Recording::ParseFile(const std::string& path, Recording& out, std::string& error) {
  out = Recording();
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
  RecordingReader reader(path, out, static_cast<size_t>(std::min<int64_t>(info.st_size, MaxRecordingFileBytes)));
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
  }
  // A file written while it was read may have given a mix of old and new
  // text: refused, not taken for the recording.
  struct stat after;
  bool changed = fstat(fd, &after) != 0 || after.st_size != total || after.st_mtim.tv_sec != info.st_mtim.tv_sec ||
                 after.st_mtim.tv_nsec != info.st_mtim.tv_nsec;
  close(fd);
  if (changed) {
    out = Recording();
    return refuse("changed while it was read");
  }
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

bool Recording::ToneAtTick(uint64_t k) const {
  if (total_ == 0) return false;
  __int128 at = TickScaled(k);
  if (at >= TimeScaled(total_)) {
    if (!loop_) return false;
    at %= TimeScaled(total_);
  }
  // The first segment whose end lies after the instant contains it.
  size_t lo = 0, hi = ends_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (TimeScaled(static_cast<int64_t>(ends_[mid] >> 1)) > at)
      hi = mid;
    else
      lo = mid + 1;
  }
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
  size_t lo = 0, hi = ends_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (TimeScaled(static_cast<int64_t>(ends_[mid] >> 1)) > at)
      hi = mid;
    else
      lo = mid + 1;
  }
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

}  // namespace platform
