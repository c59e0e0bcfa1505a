// The transmit queue's interpreter: one tick of the front character's
// element pattern, procedural signs, word gaps and the "%" escapes.
#pragma once

#include "station/station_state.h"

void KeyQueueStep();
void NextCharacter();
BoundedText<2> GreetingText();
