// Arguments and the numbers in them.
#include "station/command_line.h"

#include <cerrno>
#include <cstdlib>

// Validates numbers and walks argv for the commands. Both number readers write their result only
// on success, so a caller's default survives a refused text. Next must have returned true before
// an argument or its value is read. Next and TakeFollowing advance the same index, so a value
// taken from the following argument is not met again as an argument.
bool WholeNumberIn(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // strtol tells of overflow through errno but never clears it; without this reset an earlier
  // error would refuse a good number.
  errno = 0;
  long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool NumberIn(const std::string& text, double low, double high, double& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  double parsed = std::strtod(start, &end);
  // A NUL inside the text ends strtod's reading early: not all was read.
  if (end == start || end != start + text.size() || !(parsed >= low && parsed <= high)) return false;
  value = parsed;
  return true;
}

Arguments::Arguments(int argc, char** argv, int first, bool inlineValues)
    : argc_(argc), argv_(argv), index_(first - 1), inlineValues_(inlineValues) {}

bool Arguments::Next() {
  if (index_ + 1 >= argc_) {
    index_ = argc_;
    return false;
  }
  arg_ = argv_[++index_];
  size_t equals = inlineValues_ ? arg_.find('=') : std::string::npos;
  hasInlineValue_ = equals != std::string::npos;
  name_ = arg_.substr(0, equals);
  inlineValue_ = hasInlineValue_ ? arg_.substr(equals + 1) : "";
  return true;
}

const char* Arguments::TakeFollowing() {
  if (index_ + 1 >= argc_) return nullptr;
  return argv_[++index_];
}

bool Arguments::TakeValue(std::string& value) {
  if (hasInlineValue_) {
    value = inlineValue_;
    return true;
  }
  const char* following = TakeFollowing();
  if (!following) return false;
  value = following;
  return true;
}
