// The keyboard: terminal input decoded into key codes and queued, and the
// foreground's wait for a key, during which the tick runs and the terminal
// is kept up to date.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

#include "platform/internal.h"
#include "platform/keys.h"

namespace platform {

void CheckPendingSignal();

static std::deque<uint8_t> keyQueue;
static KeyDecoder decoder;
static int64_t pendingSince = -1;

void ClearKeys() {
  keyQueue.clear();
  decoder = KeyDecoder();
  pendingSince = -1;
}

void PollInput() {
  if (headless) return;
  std::vector<uint8_t> keys;
  uint8_t bytes[256];
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) decoder.Feed(bytes[i], keys);
  }
  int64_t now = MicrosecondsSinceStart();
  if (!decoder.Pending()) {
    pendingSince = -1;
  } else if (pendingSince < 0) {
    pendingSince = now;
  } else if (now - pendingSince >= EscapeDelayMilliseconds * 1000) {
    decoder.Flush(keys);
    pendingSince = -1;
  }
  keyQueue.insert(keyQueue.end(), keys.begin(), keys.end());
}

}  // namespace platform

using namespace platform;

bool KeyPressed() {
  CheckPendingSignal();
  PollInput();
  return !keyQueue.empty();
}

void WaitForKey() {
  for (;;) {
    CheckPendingSignal();
    PollInput();
    if (!keyQueue.empty()) return;
    if (headless) {
      std::fprintf(stderr, "tonekey: a key was read with none queued on the headless machine\n");
      std::abort();
    }
    TerminalFlush();
    int timeout = -1;
    if (pendingSince >= 0) {
      int64_t left = EscapeDelayMilliseconds * 1000 - (MicrosecondsSinceStart() - pendingSince);
      timeout = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    }
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeReadFd(), POLLIN, 0}};
    UnlockStation();
    int ready = poll(waits, 2, timeout);
    LockStation();
    if (ready < 0 && errno != EINTR) FatalError("cannot wait for the keyboard");
    if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) FatalError("the terminal went away");
    DrainWake();
  }
}

static std::function<void()> keyReadHook;

void SetHeadlessKeyReadHook(std::function<void()> hook) { keyReadHook = std::move(hook); }

uint8_t ReadKey() {
  WaitForKey();
  if (headless && keyReadHook) keyReadHook();
  uint8_t key = keyQueue.front();
  keyQueue.pop_front();
  return key;
}

void PushKeys(const std::vector<uint8_t>& keys) { keyQueue.insert(keyQueue.end(), keys.begin(), keys.end()); }
