// The speaker: the 500 Hz sidetone. (First form: silent.)
#include "platform/internal.h"

namespace platform {

void SoundStop() {}

}  // namespace platform

void Sound(int) {}
void NoSound() {}
