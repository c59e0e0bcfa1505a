// The characters of the transmit queue that are not letters, digits or
// punctuation: the procedural signs the keyboard types as control keys, and
// the codes only network text puts in the queue (no key types them).
#pragma once

#include <cstdint>

constexpr uint8_t QueueAr = 1;             // Ctrl-A: AR
constexpr uint8_t QueueUnderstood = 9;     // Tab: "understood", SN
constexpr uint8_t QueueSk = 19;            // Ctrl-S: SK
constexpr uint8_t QueueTu = 20;            // Ctrl-T: TU
constexpr uint8_t QueueSpeedUp = 0x11;     // the transmit speed 2 WPM up
constexpr uint8_t QueueSpeedDown = 0x12;   // 2 WPM down
constexpr uint8_t QueueHalfSpace = 0x16;   // a gap of half a letter gap
constexpr uint8_t QueueReplyMark = 0x1E;   // the text before it has been keyed: its sender's reply is due
// The character after it is keyed as the network's sign for it:
// ( KN, & AS, > BK, and : ; @ $ ' " _ ) as such. Ctrl-Z ends every text
// file the station reads and no key types it, so neither a buffer, a macro
// nor the keyboard puts one in the queue: a typed "(" stays unkeyed.
constexpr uint8_t QueueNetworkSign = 0x1A;
