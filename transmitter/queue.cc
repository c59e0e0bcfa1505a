// The queue interpreter. (To be written.)
#include "transmitter/queue.h"

void KeyQueueStep() {}
void NextCharacter() {}
BoundedText<2> GreetingText() { return {}; }
