// The speaker: the 500 Hz sidetone, on the sound card or the console.
//
// The tick calls Sound and NoSound under the station lock, 273 times a
// second. They only store the wanted frequency (0 for silence) and, when it
// changed, wake the sound thread; a repeated Sound(500) is one atomic
// exchange. The sound thread owns the audio device and applies each change
// to unixcw's generator as a straight-key event, whose shaped slopes give
// click-free edges.
//
// The device is tried in this order: PulseAudio (also PipeWire's PulseAudio
// server), ALSA, and the Linux console speaker when the terminal is a
// virtual console. Without any, the sidetone is silent and one line says so
// on stderr after the program has ended. While the terminal is taken,
// stderr points at /dev/null, so nothing an audio library prints reaches
// the screen; it is given back when the sound stops.
#include <fcntl.h>
#include <libcw.h>
#include <libcw_debug.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/internal.h"

extern "C" {
// The library's debug channels; they print to stderr unless quietened.
extern cw_debug_t cw_debug_object, cw_debug_object_dev, cw_debug_object_ev;
}

namespace platform {

static std::atomic<int> wantedHertz{0};
static std::atomic<uint32_t> soundChanges{0};
static std::atomic<bool> soundRunning{false};
static std::atomic<int> soundDeviceState{0};  // 0 opening, 1 open, -1 none
static std::thread soundThread;
static std::mutex soundStartStop;
static std::string soundDevice;    // written by the sound thread before the state
static std::string soundFailure;   // likewise
static int savedStderr = -1;

static void WakeSoundThread() {
  soundChanges.fetch_add(1, std::memory_order_release);
  soundChanges.notify_one();
}

static void QuietenLibrary() {
  for (cw_debug_t* channel : {&cw_debug_object, &cw_debug_object_dev, &cw_debug_object_ev}) {
    channel->flags = 0;
    channel->level = CW_DEBUG_NONE;
  }
}

// The terminal's name when it is a Linux virtual console (/dev/ttyN or
// /dev/vc/N), where the console speaker can sound; empty otherwise.
static std::string VirtualConsoleName() {
  const char* name = ttyname(STDIN_FILENO);
  if (!name) return "";
  std::string tty = name;
  for (const char* prefix : {"/dev/tty", "/dev/vc/"}) {
    size_t n = std::strlen(prefix);
    if (tty.compare(0, n, prefix) == 0 && tty.size() > n &&
        tty.find_first_not_of("0123456789", n) == std::string::npos)
      return tty;
  }
  return "";
}

static bool OpenGenerator() {
  QuietenLibrary();
  if (cw_generator_new(CW_AUDIO_PA, nullptr) == CW_SUCCESS) {
    soundDevice = "PulseAudio";
    return true;
  }
  if (cw_generator_new(CW_AUDIO_ALSA, "default") == CW_SUCCESS) {
    soundDevice = "ALSA";
    return true;
  }
  std::string console = headless ? "" : VirtualConsoleName();
  if (!console.empty() && cw_generator_new(CW_AUDIO_CONSOLE, console.c_str()) == CW_SUCCESS) {
    soundDevice = "console speaker";
    return true;
  }
  return false;
}

static void SoundLoop() {
  if (!OpenGenerator() || cw_generator_start() != CW_SUCCESS) {
    soundFailure = "tonekey: no sound device could be used (PulseAudio, ALSA or the console speaker); "
                   "the sidetone was silent\n";
    soundDeviceState.store(-1, std::memory_order_release);
    return;
  }
  cw_set_volume(70);
  soundDeviceState.store(1, std::memory_order_release);
  int appliedHertz = 0;
  int generatorHertz = 0;
  while (soundRunning.load(std::memory_order_acquire)) {
    uint32_t seen = soundChanges.load(std::memory_order_acquire);
    int want = wantedHertz.load(std::memory_order_acquire);
    if (want != appliedHertz) {
      if (want > 0 && want != generatorHertz) {
        cw_set_frequency(want);
        generatorHertz = want;
      }
      if ((want > 0) != (appliedHertz > 0)) cw_notify_straight_key_event(want > 0 ? CW_KEY_STATE_CLOSED : CW_KEY_STATE_OPEN);
      appliedHertz = want;
      continue;
    }
    soundChanges.wait(seen, std::memory_order_acquire);
  }
  if (appliedHertz > 0) cw_notify_straight_key_event(CW_KEY_STATE_OPEN);
  cw_generator_stop();
  cw_generator_delete();
}

void SoundStart() {
  std::lock_guard<std::mutex> hold(soundStartStop);
  if (soundRunning.load()) return;
  if (!headless && savedStderr < 0) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      std::fflush(stderr);
      savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  soundDevice.clear();
  soundFailure.clear();
  soundDeviceState.store(0);
  soundRunning.store(true);
  soundThread = std::thread(SoundLoop);
}

void SoundStop() {
  wantedHertz.store(0);
  std::lock_guard<std::mutex> hold(soundStartStop);
  if (soundRunning.exchange(false)) {
    WakeSoundThread();
    if (soundThread.joinable()) soundThread.join();
  }
  if (savedStderr >= 0) {
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
  }
}

int SoundDeviceState() { return soundDeviceState.load(std::memory_order_acquire); }
std::string SoundDeviceName() { return SoundDeviceState() == 1 ? soundDevice : ""; }
std::string SoundFailureReport() { return SoundDeviceState() == -1 ? soundFailure : ""; }
int SidetoneHertz() { return wantedHertz.load(std::memory_order_relaxed); }

}  // namespace platform

using namespace platform;

void Sound(int hertz) {
  if (hertz < 0) hertz = 0;
  if (wantedHertz.exchange(hertz, std::memory_order_acq_rel) != hertz) WakeSoundThread();
}

void NoSound() { Sound(0); }
