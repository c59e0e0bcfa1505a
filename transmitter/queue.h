// The transmit queue's interpreter: one tick of the front character's
// element pattern, procedural signs, word gaps and the "%" escapes.
#pragma once

#include "core/station_state.h"

void KeyQueueStep();
void NextCharacter();
// A mark is still to be keyed: in the rest of the front character, or in a
// later one.
bool MarksAhead();
BoundedText<2> GreetingText();
// The greeting for a time of day: "GM" 00:01..11:59, "GA" 12:00..18:59,
// "GE" otherwise.
BoundedText<2> GreetingFor(int hour, int minute);
// The dot-dash pattern keyed for a queue character (after folding a..z),
// or nullptr for a character that has none. Ctrl-T and the space are
// stepped specially and have none here.
const char* CharacterPattern(uint8_t ch);
// The pattern keyed for the character after QueueNetworkSign, or nullptr:
// the signs only network text sends.
const char* NetworkSignPattern(uint8_t ch);

// When set, is told each character as its keying begins, in the order
// keyed: a letter, digit or sign, the control character of a procedural
// sign, Ctrl-T, the word space, a network sign's own character. An escape is told as the text it stands
// for. Called inside the tick; it must not wait.
extern void (*keyedCharacterHook)(uint8_t ch);
