// Recordings of a receive line: parsing the text form, and the level each
// tick reads. Times are kept in whole nanoseconds and compared with the
// tick instants k * 4369 / 1193182 s in exact integer arithmetic, so a
// segment boundary that falls on a tick belongs to the later segment
// without rounding doubt.
#include "platform/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

// Longest recording accepted: about 11.5 days, far beyond any use, and
// small enough that the tick arithmetic below cannot overflow.
constexpr int64_t MaxRecordingNanoseconds = int64_t{1000000000} * 1000000;

// Parses "N" or "N.FFF" milliseconds into nanoseconds; fractions finer
// than a nanosecond are rounded. Returns false on anything else.
static bool ParseMilliseconds(const std::string& text, int64_t& nanoseconds) {
  size_t i = 0;
  int64_t whole = 0;
  int digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    if (whole > MaxRecordingNanoseconds / 1000000) return false;
    whole = whole * 10 + (text[i] - '0');
    i++;
    digits++;
  }
  int64_t fraction = 0;  // in nanoseconds
  if (i < text.size() && text[i] == '.') {
    i++;
    int64_t scale = 100000;  // the first fractional digit of a millisecond is 100000 ns
    bool roundUp = false;
    int fractionDigits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      int d = text[i] - '0';
      if (scale > 0) {
        fraction += d * scale;
        scale /= 10;
      } else if (fractionDigits == 6) {
        roundUp = d >= 5;
      }
      fractionDigits++;
      i++;
      digits++;
    }
    if (roundUp) fraction++;
  }
  if (digits == 0 || i != text.size()) return false;
  nanoseconds = whole * 1000000 + fraction;
  return nanoseconds <= MaxRecordingNanoseconds;
}

// A token as it may be shown in a message: printable characters as they
// are, others as \xNN, and no more than 24 of them.
static std::string Shown(const std::string& token) {
  std::string shown;
  for (size_t i = 0; i < token.size() && i < 24; i++) {
    unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (token.size() > 24) shown += "...";
  return shown;
}

bool Recording::ParseText(const std::string& text, const std::string& name, Recording& out, std::string& error) {
  out = Recording();
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    lineNumber++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      char sign = token[0];
      int64_t nanoseconds = 0;
      if ((sign != '+' && sign != '-') || !ParseMilliseconds(token.substr(1), nanoseconds)) {
        error = name + ":" + std::to_string(lineNumber) + ": '" + Shown(token) +
                "' is not a segment (+N for N ms of tone, -N for N ms of silence)";
        return false;
      }
      if (out.total_ + nanoseconds > MaxRecordingNanoseconds) {
        error = name + ":" + std::to_string(lineNumber) + ": the recording is too long";
        return false;
      }
      out.Add(sign == '+', nanoseconds);
    }
  }
  return true;
}

// Largest recording file read: some millions of segments, tens of days of
// ordinary Morse. The whole text and its segments are held in memory.
constexpr std::streamsize MaxRecordingFileBytes = std::streamsize{64} << 20;

bool Recording::ParseFile(const std::string& path, Recording& out, std::string& error) {
  // Only a plain file: a device such as /dev/zero never ends and a FIFO
  // may never deliver, either of which would hold up the start for good.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = path + ": not a plain file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read";
    return false;
  }
  std::string contents;
  char chunk[65536];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    contents.append(chunk, static_cast<size_t>(file.gcount()));
    if (static_cast<std::streamsize>(contents.size()) > MaxRecordingFileBytes) {
      error = path + ": too large for a recording (more than " + std::to_string(MaxRecordingFileBytes >> 20) + " MiB)";
      return false;
    }
  }
  if (file.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return ParseText(contents, path, out, error);
}

void Recording::Add(bool tone, int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  segments_.push_back({tone, nanoseconds});
  total_ += nanoseconds;
  ends_.push_back(total_);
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
    if (TimeScaled(ends_[mid]) > at)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo < segments_.size() && segments_[lo].tone;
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
  for (const Segment& segment : segments_) {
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
