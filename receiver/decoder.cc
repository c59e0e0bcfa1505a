// The code table and character output. (To be written.)
#include "receiver/decoder.h"

void DecodeCharacter() {}
void WriteWordGap() {}
MorseCode BuildCode() { return 0; }
BoundedText<3> CodeText(MorseCode) { return {}; }
