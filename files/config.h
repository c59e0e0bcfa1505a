// The configuration file "TONEKEY.CFG" (receive port and line, transmit
// port, buffer and macro file) and the exit dialog that may write it.
#pragma once

bool ConfigFileExists();
// Reads the file and applies every line; redraws the status fields it
// changed.
void ReadConfig();
void WriteConfig();
// The quit question, and the save question when a setting was changed.
void ExitDialog();
