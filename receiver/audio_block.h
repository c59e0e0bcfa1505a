// What the tone detector hands the audio decoder for each block of input.
#pragma once

// One block of the detector's input mixed down from the pitch and summed:
// a tone of peak amplitude a over a block of n input samples sums to about
// a * n / 2 in magnitude; the scale does not matter, the decoder measures
// levels itself.
struct AudioBlock {
  float re = 0, im = 0;
  // The detector moved the pitch before this block: the phase does not go
  // on from the block before.
  bool pitchMoved = false;
};
