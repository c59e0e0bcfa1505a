// The configuration file "TONEKEY.CFG" and the exit dialog that may write
// it.
#pragma once

// The quit question, and the save question when a setting was changed.
void ExitDialog();
