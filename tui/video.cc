// The direct video writer. (To be written.)
#include "tui/video.h"
