// The station settings file: reading and checking its lines, finding it,
// and writing the transmit speed back into it.
#include "files/station_settings.h"

#include <cstdlib>
#include <map>

#include "platform/platform.h"

// ParseSettings accepts only the keys listed here, and TakeSetting needs a branch for each of
// them. A key added in just one of the two places is still refused as unknown.
const char* const settingKeys[5] = {"call", "name", "grid", "power", "wpm"};

namespace {

// Counted in bytes, which equals characters because TakeSetting refuses bytes outside ASCII before
// it checks the length.
constexpr size_t MaxNameLength = 24;

// Only blanks and tabs are removed. A CR stays, which is why ParseSettings takes it off before
// trimming. Text of blanks alone gives "".
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// These four compare ASCII ranges directly, so the locale has no influence and a byte of a UTF-8
// letter is neither letter nor digit.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters, digits and strokes, 3 to 12 of them, with at least one letter
// and one digit; a stroke only between two parts ("VP2E/QX9ZZ", "QX9ZZ/P").
bool CallSign(const std::string& value, std::string& call) {
  if (value.size() < 3 || value.size() > 12) return false;
  bool letter = false, digit = false;
  call.clear();
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '/') {
      // Refuses a stroke at either end or right after another, so "/QX9ZZ", "QX9ZZ/" and "VP2E//P"
      // all fail.
      if (i == 0 || i + 1 == value.size() || value[i - 1] == '/') return false;
    } else if (IsLetter(c)) {
      letter = true;
    } else if (IsDigit(c)) {
      digit = true;
    } else {
      return false;
    }
    call += Upper(c);
  }
  return letter && digit;
}

// A Maidenhead locator: field (A..R twice), square (two digits), and
// optionally subsquare (a..x twice) and extended square (two digits).
bool Locator(const std::string& value, std::string& grid) {
  size_t n = value.size();
  if (n != 4 && n != 6 && n != 8) return false;
  grid.clear();
  for (size_t i = 0; i < n; i++) {
    char c = value[i];
    // Positions 0, 1, 4 and 5 are letters, the others digits. The case is normalised on the way:
    // "jo62QM" becomes "JO62qm".
    if (i < 2 || (i >= 4 && i < 6)) {
      char upper = Upper(c);
      if (upper < 'A' || upper > (i < 2 ? 'R' : 'X')) return false;
      grid += i < 2 ? upper : Lower(c);
    } else {
      if (!IsDigit(c)) return false;
      grid += c;
    }
  }
  return true;
}

// A positive number of watts, with or without a point ("100", "0.5"); a W
// after it is taken off.
bool Watts(const std::string& value, std::string& power) {
  std::string number = value;
  // "100 W" loses the W and then the blank, leaving "100". A lone "W" leaves nothing and is
  // refused by the next test.
  if (!number.empty() && (number.back() == 'W' || number.back() == 'w')) number = Trimmed(number.substr(0, number.size() - 1));
  if (number.empty() || number.size() > 10) return false;
  int points = 0;
  bool nonZero = false;
  for (char c : number) {
    if (c == '.') {
      points++;
    } else if (!IsDigit(c)) {
      return false;
    } else if (c != '0') {
      nonZero = true;
    }
  }
  // A point needs a digit on both sides, so ".5" and "5." are refused. "0.0" fails because it has
  // no digit other than 0.
  if (points > 1 || number.front() == '.' || number.back() == '.' || !nonZero) return false;
  if (std::strtod(number.c_str(), nullptr) > 1e6) return false;
  // The text is kept as typed, less the W, so "0.50" stays "0.50".
  power = number;
  return true;
}

bool WholeWordsPerMinute(const std::string& value, int& wpm) {
  // With at most three characters, all digits, atoi cannot overflow. A sign is no digit, so "-5"
  // is refused too.
  if (value.empty() || value.size() > 3) return false;
  for (char c : value)
    if (!IsDigit(c)) return false;
  wpm = std::atoi(value.c_str());
  return wpm >= MinSettingsWordsPerMinute && wpm <= MaxSettingsWordsPerMinute;
}

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

}  // namespace

// Checks one value and stores its normal form. The key must already be in lower case. On failure
// reason is set and settings is left as it was. An empty call, name, grid or power is accepted and
// stored as empty, but an empty wpm is refused.
bool TakeSetting(const std::string& key, const std::string& given, StationSettings& settings, std::string& reason) {
  std::string value = Trimmed(given);
  std::string normal;
  if (key == "call") {
    if (!value.empty() && !CallSign(value, normal)) {
      reason = Quoted(value) + " is not a call sign (3 to 12 letters, digits and /, with a letter and a digit)";
      return false;
    }
    settings.call = normal;
  } else if (key == "name") {
    for (char c : value) {
      // Where char is signed, the bytes of a UTF-8 letter are negative; the cast brings them above
      // 126 so that this test catches them.
      if (static_cast<unsigned char>(c) > 126) {
        reason = Quoted(value) + " has a letter outside ASCII: write it in ASCII letters (as Joerg for J\xC3\xB6rg)";
        return false;
      }
      if (static_cast<unsigned char>(c) < 32) {
        reason = "the name has a character that cannot be printed";
        return false;
      }
    }
    if (value.size() > MaxNameLength) {
      reason = Quoted(value) + " is longer than " + std::to_string(MaxNameLength) + " characters";
      return false;
    }
    settings.name = value;
  } else if (key == "grid") {
    if (!value.empty() && !Locator(value, normal)) {
      reason = Quoted(value) + " is not a Maidenhead locator (AA00, AA00aa or AA00aa00, as JO62 or JO62qm)";
      return false;
    }
    settings.grid = normal;
  } else if (key == "power") {
    if (!value.empty() && !Watts(value, normal)) {
      reason = Quoted(value) + " is not a power in watts (a number above 0, as 100 or 0.5)";
      return false;
    }
    settings.power = normal;
  } else if (key == "wpm") {
    // Read into a local first, because WholeWordsPerMinute sets its result even when the number
    // turns out to be out of range.
    int wpm = 0;
    if (!WholeWordsPerMinute(value, wpm)) {
      reason = Quoted(value) + " is not a speed from " + std::to_string(MinSettingsWordsPerMinute) + " to " +
               std::to_string(MaxSettingsWordsPerMinute) + " WPM";
      return false;
    }
    settings.wpm = wpm;
  } else {
    reason = "unknown key " + Quoted(key) + " (the keys are call, name, grid, power and wpm)";
    return false;
  }
  return true;
}

// Stops at the first bad line, with an error that starts with file name and line number. The
// settings of the lines before it have been stored by then, so after false the contents of
// settings are incomplete.
bool ParseSettings(const std::string& text, const std::string& fileName, StationSettings& settings,
                   std::string& error) {
  std::map<std::string, int> seen;  // key: the line that gave it
  // With position 0, rfind can match only at the very start, so this is a prefix test and does not
  // search the whole text.
  size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a byte-order mark
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    // A # starts a comment only at the head of a line. In "wpm = 20 # slow" it belongs to the
    // value, which is then refused.
    if (line.empty() || line[0] == '#') continue;
    std::string where = fileName + ":" + std::to_string(number) + ": ";
    // The first = divides the line; any later one stays in the value, so "name = A=B" gives "A=B".
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + Quoted(line) + " is not key = value";
      return false;
    }
    std::string key = Trimmed(line.substr(0, equals));
    for (char& c : key) c = Lower(c);
    std::string reason;
    bool known = false;
    for (const char* k : settingKeys) known = known || key == k;
    if (!known) {
      error = where + "unknown key " + Quoted(key) + " (the keys are call, name, grid, power and wpm)";
      return false;
    }
    if (seen.count(key)) {
      error = where + key + " is given twice (also on line " + std::to_string(seen[key]) + ")";
      return false;
    }
    seen[key] = number;
    if (!TakeSetting(key, line.substr(equals + 1), settings, reason)) {
      error = where + key + ": " + reason;
      return false;
    }
  }
  return true;
}

// The order is the order of preference, as ReadSettingsFile stops at the first file it finds. An
// XDG_CONFIG_HOME that is not an absolute path is passed over in favour of HOME. Without either,
// only the bare file name remains.
std::vector<std::string> SettingsFilePlaces() {
  std::vector<std::string> places = {SettingsFileName};
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string directory;
  if (xdg != nullptr && xdg[0] == '/') {
    directory = xdg;
  } else if (home != nullptr && home[0] != 0) {
    directory = std::string(home) + "/.config";
  }
  // Slashes at the end go before the path is joined, so "/home/op//" becomes "/home/op". The size
  // test keeps a lone "/" from becoming empty.
  if (!directory.empty()) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    places.push_back(directory + "/tonekey/" + SettingsFileName);
  }
  return places;
}

// The first file present decides alone; later places are neither read nor merged. Finding no file
// is a success with found false, and path then holds the last place tried.
bool ReadSettingsFile(const std::vector<std::string>& places, SettingsFile& file, std::string& error) {
  file = SettingsFile{};
  for (const std::string& place : places) {
    std::string text;
    bool missing = false;
    file.path = place;
    if (!ReadPlainFile(place, text, missing, error)) {
      // Only a missing file leads on to the next place. One that exists but cannot be read ends
      // the search with its error, so it is not silently replaced by another.
      if (missing) continue;
      return false;
    }
    file.found = true;
    return ParseSettings(text, place, file.settings, error);
  }
  error.clear();
  return true;
}

// Works field by field: what over gives wins, and what it lacks is kept from settings.
StationSettings MergeSettings(const StationSettings& settings, const StationSettings& over) {
  StationSettings merged = settings;
  if (over.call) merged.call = over.call;
  if (over.name) merged.name = over.name;
  if (over.grid) merged.grid = over.grid;
  if (over.power) merged.power = over.power;
  if (over.wpm) merged.wpm = over.wpm;
  return merged;
}

// Changes the value on the first line whose key is wpm and copies the text around it unchanged, so
// comments and order survive. "WPM=  20" with 25 becomes "WPM=  25". Without such a line, one is
// added at the end.
std::string TextWithWordsPerMinute(const std::string& text, int wpm) {
  std::string number = std::to_string(wpm);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t equals = line.find('=');
    std::string key = Trimmed(line.substr(0, equals));
    for (char& c : key) c = Lower(c);
    if (equals != std::string::npos && key == "wpm") {
      bool crlf = !line.empty() && line.back() == '\r';
      size_t valueEnd = line.size() - (crlf ? 1 : 0);
      size_t value = line.find_first_not_of(" \t", equals + 1);
      std::string gap;
      // No value is there: the line ends after the = or its blanks, or the search stopped at the
      // CR. The number goes in before the CR, with a blank added if it would touch the =, so
      // "wpm=" becomes "wpm= 25".
      if (value == std::string::npos || value >= valueEnd) {
        value = valueEnd;
        if (value == equals + 1) gap = " ";
      }
      return text.substr(0, start + value) + gap + number + (crlf ? "\r" : "") + text.substr(end);
    }
    start = end + 1;
  }
  if (text.empty()) return "# tonekey station settings: call, name, grid, power, wpm (see tonekey(1))\nwpm = " + number + "\n";
  // A last line without a newline is ended first, or the new setting would run into it.
  return text + (text.back() == '\n' ? "" : "\n") + "wpm = " + number + "\n";
}

// The speed is not checked here. It must lie within the limits WholeWordsPerMinute applies, or the
// next ParseSettings refuses the file.
bool SaveWordsPerMinute(const std::string& path, int wpm, std::string& error) {
  std::string text;
  bool missing = false;
  // A missing file counts as empty text and is created with a heading line. After any other read
  // error nothing is written, so the file's contents are not lost.
  if (!ReadPlainFile(path, text, missing, error) && !missing) return false;
  if (static_cast<long>(text.size()) >= MaxTextFileBytes) {
    error = path + ": too big for a settings file";
    return false;
  }
  return ReplaceFile(path, TextWithWordsPerMinute(text, wpm), error);
}
