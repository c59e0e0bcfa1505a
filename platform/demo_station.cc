// The demo station's CW contact. (To be written.)
#include "platform/recording.h"

namespace platform {

Recording MakeDemoRecording() { return Recording(); }

}  // namespace platform
