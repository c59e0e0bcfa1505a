// The station settings file: the operator's own call, name, locator and
// power and the transmit speed, one "key = value" a line, with "#" comment
// lines and blank lines. The same keys are command-line options (--call
// and so on). The file is looked for in the current directory, then in the
// user's configuration directory; the first found is the one read, and the
// one the transmit speed is written back to at exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/operator_station.h"

constexpr char SettingsFileName[] = "tonekey.conf";
constexpr int MinSettingsWordsPerMinute = 4, MaxSettingsWordsPerMinute = 60;

// Values as given; a key not given has no value. An empty text is given
// as empty (it clears what a file gave).
struct StationSettings {
  std::optional<std::string> call, name, grid, power;
  std::optional<int> wpm;
};

// The keys, as the file writes them: "call", "name", "grid", "power",
// "wpm".
extern const char* const settingKeys[5];

// Checks value for key (a key of settingKeys, lower case) and stores it in
// settings, normalised: a call upper case, a locator as JO62qm, power
// without a trailing W. An empty value is stored empty. False, with the
// reason in reason and nothing stored, for a value that is not one.
bool TakeSetting(const std::string& key, const std::string& value, StationSettings& settings,
                 std::string& reason);

// Reads the text of a settings file called fileName. False with
// "fileName:LINE: ..." in error at the first line that is not a known key
// with a good value, or a key given twice.
bool ParseSettings(const std::string& text, const std::string& fileName, StationSettings& settings,
                   std::string& error);

// Where the settings file is looked for, in order: SettingsFileName in the
// current directory, then under $XDG_CONFIG_HOME/tonekey/ (an absolute
// $XDG_CONFIG_HOME only), else ~/.config/tonekey/. The second is left out
// when neither variable gives a directory.
std::vector<std::string> SettingsFilePlaces();

// The settings file that was read, and what it said.
struct SettingsFile {
  std::string path;  // the file read; where none was found, where a new one goes
  bool found = false;
  StationSettings settings;
};
// Reads the first settings file of places that exists. A missing file is
// no error; a file that cannot be read or has a bad line is. With no file
// at all, path is the last place (the configuration directory's).
bool ReadSettingsFile(const std::vector<std::string>& places, SettingsFile& file, std::string& error);

// settings with every value of over that over has put over it.
StationSettings MergeSettings(const StationSettings& settings, const StationSettings& over);

// The text of a settings file with its wpm line saying wpm: the first wpm
// line's value replaced, every other byte kept; with no wpm line, one
// added at the end. Empty text becomes a new file's.
std::string TextWithWordsPerMinute(const std::string& text, int wpm);
// Writes wpm into the settings file at path (made when missing), as a
// whole: a failure leaves the old file as it was.
bool SaveWordsPerMinute(const std::string& path, int wpm, std::string& error);
