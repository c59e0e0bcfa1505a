// The queue interpreter. Each tick performs one step of the character at
// the front of txQueue: for a pattern of n elements the steps are
// element, element gap, element, ..., element, letter gap (2n steps), and
// any further step removes the character. Ctrl-T keys T and U with a letter
// gap between them; the space is one letter gap.
//
// A "%" escape is replaced by the text its letter names when it reaches
// the front. A "%" with no letter behind it yet (the operator typed it and
// the keyer caught up before the next key) waits at the front, keying
// nothing, until its letter arrives; Esc or Backspace remove it. Nothing
// but the queue's own second character is ever taken as the letter.
//
// Network text adds five codes no key types: a speed step of 2 WPM up or
// down (one tick, then the next character keys at the new speed), half a
// letter gap, the mark after a text whose sender waits for a reply, and
// the code before a sign of its own (( KN, & AS, > BK, : ; @ $ ' " _ )),
// keyed and removed with the sign's character as one.
#include "transmitter/queue.h"

#include "core/morse.h"
#include "core/queue_codes.h"
#include "core/screen.h"
#include "platform/platform.h"
#include "transmitter/keyer.h"
#include "transmitter/network_send.h"

constexpr uint8_t CtrlT = 20, Space = 32, Escape = '%';

const char* CharacterPattern(uint8_t ch) { return morse::KeyElements(UpperCase(ch)); }

const char* NetworkSignPattern(uint8_t ch) { return morse::NetworkSignElements(ch); }

// Step `step` of a pattern of n elements, 0 <= step < 2n: marks on even
// steps, gaps between, a letter gap after the last mark.
static void ElementStep(const char* pattern, int n, int step) {
  if (step % 2 == 0) {
    if (pattern[step / 2] == '.') SendDot(); else SendDash();
  } else if (step == 2 * n - 1) {
    LetterGap();
  } else {
    ElementGap();
  }
}

static int PatternLength(const char* pattern) {
  int n = 0;
  while (pattern[n] != 0) n++;
  return n;
}

// One step of a pattern, and the removal of its queue characters after
// the last one.
static void PatternStep(const char* pattern, int characters = 1) {
  int n = PatternLength(pattern);
  int step = station.txElementStep;
  if (step < 0 || step >= 2 * n) {
    for (int i = 0; i < characters; i++) NextCharacter();
  } else {
    ElementStep(pattern, n, step);
  }
}

// T, letter gap, U: the two letters' patterns one after the other.
static void TuStep() {
  int step = station.txElementStep;
  if (step >= 0) {
    for (uint8_t letter : {uint8_t('T'), uint8_t('U')}) {
      const char* pattern = CharacterPattern(letter);
      int n = PatternLength(pattern);
      if (step < 2 * n) {
        ElementStep(pattern, n, step);
        return;
      }
      step -= 2 * n;
    }
  }
  NextCharacter();
}

static void WordGapStep() {
  if (station.txElementStep == 0) LetterGap();
  else NextCharacter();
}

static void HalfSpaceStep() {
  if (station.txElementStep == 0) HalfLetterGap();
  else NextCharacter();
}

static void SpeedStep(int step) {
  StepTransmitWordsPerMinute(step);
  PostForegroundEvent();  // the status line shows the new speed
  NextCharacter();
}

// Replaces "%c" at the front by the text c names, cut to the queue's 255.
static void ExpandEscape() {
  BoundedText<255>& queue = station.txQueue;
  if (queue.length < 2) return;  // the letter has not arrived yet
  uint8_t c2 = queue.At(2);
  BoundedText<255> rest;
  rest.Assign(queue.chars + 2, queue.length - 2);
  BoundedText<255> expanded;
  if (c2 >= '0' && c2 <= '9') {
    expanded.Assign(station.macroSlots[c2 - '0' + 1]);
  } else if (c2 >= 'A' && c2 <= 'E') {
    expanded.Assign(station.macroSlots[c2 - 'A' + 11]);
  } else if (c2 == 'F') {
    expanded.Assign(GreetingText());
  }
  expanded.Append(rest);
  queue.Assign(expanded);
}

void (*keyedCharacterHook)(uint8_t ch) = nullptr;

// The first tick of a character's first step: its keying begins.
static void NoteKeyed(uint8_t c) {
  if (keyedCharacterHook && station.txElementStep == 0 && station.txElementTicks == 0) keyedCharacterHook(c);
}

void KeyQueueStep() {
  if (station.txQueue.Empty()) return;
  uint8_t c = UpperCase(station.txQueue.At(1));
  if (c == CtrlT) {
    NoteKeyed(c);
    TuStep();
  } else if (c == Space) {
    NoteKeyed(c);
    WordGapStep();
  } else if (c == QueueHalfSpace) {
    HalfSpaceStep();
  } else if (c == QueueSpeedUp || c == QueueSpeedDown) {
    SpeedStep(c == QueueSpeedUp ? 2 : -2);
  } else if (c == QueueNetworkSign) {
    // Network text queues the code and its character together.
    const char* pattern = station.txQueue.length >= 2 ? NetworkSignPattern(station.txQueue.At(2)) : nullptr;
    if (!pattern) {
      NextCharacter();
      return;
    }
    NoteKeyed(station.txQueue.At(2));
    PatternStep(pattern, 2);
  } else if (c == QueueReplyMark) {
    NetworkReplyMarkKeyed();
    NextCharacter();
  } else if (const char* pattern = CharacterPattern(c)) {
    NoteKeyed(c);
    PatternStep(pattern);
  } else if (c == Escape) {
    ExpandEscape();
  } else {
    NextCharacter();
  }
}

void NextCharacter() {
  BoundedText<255>& queue = station.txQueue;
  if (!queue.Empty()) queue.Assign(queue.chars + 1, queue.length - 1);
  station.txElementStep = 0;
  if (station.txNetworkHeld > 0) station.txNetworkHeld--;
}

// Marks of a pattern still to come at step `step`.
static bool MarksFrom(const char* pattern, int step) {
  int n = 0;
  while (pattern[n] != 0) n++;
  return step < 2 * n - 1;
}

bool MarksAhead() {
  const BoundedText<255>& queue = station.txQueue;
  for (int i = 1; i <= queue.length; i++) {
    uint8_t c = UpperCase(queue.At(i));
    int step = i == 1 ? station.txElementStep : 0;
    if (c == CtrlT) {
      if (step <= 6) return true;
    } else if (c == QueueNetworkSign) {
      const char* pattern = i < queue.length ? NetworkSignPattern(queue.At(i + 1)) : nullptr;
      if (pattern && MarksFrom(pattern, step)) return true;
      i++;
    } else if (c == Escape) {
      return true;  // a macro: keyed, most likely
    } else if (const char* pattern = CharacterPattern(c)) {
      if (MarksFrom(pattern, step)) return true;
    }
  }
  return false;
}

BoundedText<2> GreetingFor(int hour, int minute) {
  int t = hour * 60 + minute;
  BoundedText<2> greeting;
  if (t >= 1 && t <= 719) greeting.Assign("GM");
  else if (t >= 720 && t <= 1139) greeting.Assign("GA");
  else greeting.Assign("GE");
  return greeting;
}

BoundedText<2> GreetingText() {
  int hour = 0, minute = 0;
  TimeOfDay(hour, minute);
  return GreetingFor(hour, minute);
}
