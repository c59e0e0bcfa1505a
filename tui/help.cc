// Help screens. (To be written.)
#include "tui/help.h"

void ReceiverHelp() {}
void KeyboardHelp() {}
