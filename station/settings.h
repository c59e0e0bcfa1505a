// The operator's own station and the start speed, from the settings file
// and the command line (which wins, key by key), and the transmit speed
// written back to the settings file at exit.
#pragma once

#include <string>
#include <vector>

#include "station/options.h"

// Reads the first settings file of places (SettingsFilePlaces() by
// default) and puts the command line's values over it: operatorStation is
// filled and the start speed kept for ApplyStartWordsPerMinute. False with
// the reason in error (naming the file and the line) for a file that
// cannot be read or has a bad line; the station must not start then.
bool LoadStationSettings(const StationOptions& options, std::string& error);
bool LoadStationSettings(const StationOptions& options, const std::vector<std::string>& places, std::string& error);
// Sets the transmit speed to the wpm given, after the start values (start-up
// calls it); with none the start speed stays as it is.
void ApplyStartWordsPerMinute();
// At exit: when the transmit speed in force is not the settings file's
// wpm, it is written into the file read (keeping its other lines), or into
// a new file in the configuration directory when none was read. Nothing
// is written while the station still keys at its start speed and no wpm
// was saved. False with the reason in error when the write failed.
bool SaveTransmitSpeed(std::string& error);
// The file the settings came from or the speed goes to, and whether it
// existed at start.
const SettingsFile& LoadedSettingsFile();
