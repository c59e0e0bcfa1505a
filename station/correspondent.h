// The correspondent's call, report and name: the entry popup with its
// one-line field editor, and the End key's clearing. The committed values
// live in macro slots 1..3, where the transmit text quotes them as %0, %1
// and %2.
#pragma once

#include <cstdint>

#include "core/station_state.h"

enum EditResult : uint8_t { EditDone = 0, EditUp = 1, EditDown = 2, EditCancel = 3 };

void CorrespondentEntry();
void ClearCorrespondent();
// Edits text in place at window position (x, y), at most maxLen
// characters. The caller sets editCursor to length + 1 first.
void EditField(int16_t x, int16_t y, int16_t maxLen, BoundedText<12>& text, uint8_t& code);
void CursorInsertShape();
void CursorOverwriteShape();
