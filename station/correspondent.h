// The correspondent's call, report and name: the entry popup with its
// one-line field editor, and the End key's clearing. The committed values
// live in macro slots 1..3, where the transmit text quotes them as %0, %1
// and %2.
#pragma once

#include <cstdint>

#include "core/station_state.h"
#include "tui/field_editor.h"


void CorrespondentEntry();
void ClearCorrespondent();
// Edits text in place at window position (x, y), at most maxLen
// characters. The caller sets editCursor to length + 1 first.
void EditField(int16_t x, int16_t y, int16_t maxLen, BoundedText<12>& text, uint8_t& code);
void CursorInsertShape();
void CursorOverwriteShape();
