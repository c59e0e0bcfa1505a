// The receive windows on the screen, a consumer of a receiver's events:
// each sample echoed in the INPUT window, each character's pattern in the
// CORRECTED window, its text and the word blanks in the TEXT window, and
// the receive speed on the status line.
#pragma once

#include <cstdint>

#include "core/receive_events.h"

class ReceiveWindows final : public ReceiveEvents {
 public:
  // The windows' cursors, relative to each window.
  int16_t inputCursorX = 1, inputCursorY = 1;
  int16_t correctedCursorX = 1, correctedCursorY = 1;
  int16_t textCursorX = 1, textCursorY = 1;  // Del puts it home

  void Reset() { *this = ReceiveWindows{}; }
  // Del: the TEXT window cleared and its cursor home.
  void ClearText();

  void Sampled(bool mark, bool shown) override;
  void PatternFound(const uint8_t (&pattern)[35], int count, const CorrectedText& line) override;
  void CharacterDecoded(MorseCode code, const BoundedText<3>& text) override;
  void WordGap() override;
  void SpeedChanged(const SpeedChange& change) override;
  // The console already in the INPUT window's colours, as a sample leaves it.
  bool QuietSampleChangesNothing() const override;
};

// The station's receive windows.
extern ReceiveWindows receiveWindows;

// The receive speed in words per minute on the screen beside its field.
void ShowReceiveWordsPerMinute(int wordsPerMinute);
