// Mouse send and view. (To be written.)
#include "transmitter/mouse_send.h"

void MouseSend(int16_t, int16_t, int16_t) {}
