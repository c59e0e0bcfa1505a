// The one-line field editor: a text edited in place at a window position,
// in insert or overwrite mode, until a key ends the edit with a code. The
// correspondent entry and the log form use it, each with its own rules of
// which characters a field takes.
#pragma once

#include <cstdint>

enum EditResult : uint8_t {
  EditDone = 0,      // Enter
  EditUp = 1,        // Up (Shift-Tab where Tab moves)
  EditDown = 2,      // Down (Tab where Tab moves)
  EditCancel = 3,    // Esc
  EditPageUp = 4,    // PgUp, where the page keys end the edit
  EditPageDown = 5,  // PgDn, likewise
};

struct FieldRules {
  bool (*accepted)(uint8_t key);  // the characters the field takes, after folding
  bool foldCase;                  // a-z typed are taken as A-Z
  bool tabMoves;                  // Tab ends the edit as Down, Shift-Tab as Up
  bool pageKeys;                  // PgUp and PgDn end the edit
};

// Edits chars[0..length) in place at window position (x, y), at most
// maxLen characters (chars holds at least maxLen). The caller sets
// station.editCursor to length + 1 first; on return it is length + 1.
void EditText(int16_t x, int16_t y, int16_t maxLen, uint8_t* chars, uint8_t& length, const FieldRules& rules,
              uint8_t& code);
