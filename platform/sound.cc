// The speaker: the 500 Hz sidetone, on the sound card or the console.
//
// The tick calls Sound and NoSound under the station lock, 273 times a
// second. They only store the wanted frequency (0 for silence) and, when it
// changed, wake the sound thread; a repeated Sound(500) is one atomic
// exchange.
//
// The sound thread owns the device and loads the sound libraries (when the
// station starts, only once its first screen is shown); a library that
// cannot be loaded counts as that device missing. On a sound card it writes
// a continuous stream of 4 ms blocks, a sine at the wanted frequency and
// loudness (SoundVolume) under an envelope that rises and falls along a
// 4 ms raised cosine, so the edges do not click; the device buffer is kept short (about 20 ms) so the tone
// follows the key line closely. The device is tried in this order: a
// PulseAudio server (PipeWire's too), ALSA's default device, and the Linux
// console speaker when the terminal is a virtual console. Without any, the
// sidetone is silent and one line says so on stderr after the program has
// ended.
//
// While the terminal is taken, stderr points at a scratch file, so nothing
// an audio library (or anything else) prints reaches the screen; when the
// sound stops, stderr is given back, and what was written meanwhile (its
// first 64 KiB) follows on it once the terminal is restored
// (ReplayHeldStderr).
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/internal.h"
#include "platform/sound_libraries.h"

#if defined(__SANITIZE_THREAD__)
// The audio libraries are not built for the thread sanitizer; their own
// locking, which it cannot see, would read as races in a sanitizer build.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulse.so\n"
         "called_from_lib:libpulse-simple.so\n"
         "called_from_lib:libpulsecommon\n"
         "called_from_lib:libasound.so\n"
         "race:libpulse.so\n"
         "race:libpulsecommon\n"
         "race:libasound.so\n";
}
#endif

namespace platform {

static std::atomic<int> wantedHertz{0};
static std::atomic<int> wantedVolume{100};  // percent of Amplitude
static std::atomic<uint32_t> soundChanges{0};
static std::atomic<bool> soundRunning{false};
static std::atomic<bool> awaitingFirstScreen{false};  // the sound thread opens no device yet
static std::atomic<int> soundDeviceState{0};  // 0 opening, 1 open, -1 none
static std::atomic<int64_t> lastToneStart{-1};  // microseconds, when a rising edge was written
static std::atomic<int64_t> outputLatency{-1};  // microseconds queued in the device, last measured
static std::thread soundThread;
static std::mutex soundStartStop;
static std::string soundDevice;    // written by the sound thread before the state
static std::string soundFailure;   // likewise
static int savedStderr = -1;
static int heldStderr = -1;  // the scratch file stderr points at meanwhile
constexpr off_t HeldStderrShown = 64 * 1024;

constexpr int SampleRate = 48000;
constexpr int BlockFrames = SampleRate / 250;   // 4 ms
constexpr int RampFrames = SampleRate / 250;    // 4 ms edges
constexpr int BufferMicroseconds = 20000;
constexpr double Amplitude = 0.5;

static void WakeSoundThread() {
  soundChanges.fetch_add(1, std::memory_order_release);
  soundChanges.notify_one();
}

// --- Devices ---------------------------------------------------------------

// A sound card through one of the two libraries: pulseLibrary with pulse
// open, or alsaLibrary with alsa open.
struct SoundCard {
  const PulseLibrary* pulseLibrary = nullptr;
  const AlsaLibrary* alsaLibrary = nullptr;
  pa_simple* pulse = nullptr;
  snd_pcm_t* alsa = nullptr;
  bool Write(const int16_t* frames, int count) {
    if (pulse) {
      if (pulseLibrary->simpleWrite(pulse, frames, static_cast<size_t>(count) * 2, nullptr) < 0) return false;
      pa_usec_t latency = pulseLibrary->simpleGetLatency(pulse, nullptr);
      if (latency != static_cast<pa_usec_t>(-1)) outputLatency.store(static_cast<int64_t>(latency));
      return true;
    }
    snd_pcm_sframes_t delay = 0;
    if (alsaLibrary->pcmDelay(alsa, &delay) == 0)
      outputLatency.store(static_cast<int64_t>(delay) * 1000000 / SampleRate);
    while (count > 0) {
      snd_pcm_sframes_t n = alsaLibrary->pcmWritei(alsa, frames, static_cast<snd_pcm_uframes_t>(count));
      if (n < 0) {
        if (alsaLibrary->pcmRecover(alsa, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      frames += n;
      count -= static_cast<int>(n);
    }
    return true;
  }
  void Close() {
    if (pulse) pulseLibrary->simpleFree(pulse);
    if (alsa) {
      alsaLibrary->pcmDrop(alsa);
      alsaLibrary->pcmClose(alsa);
    }
    pulse = nullptr;
    alsa = nullptr;
  }
};

// A library that cannot be loaded is as good as no server: the next device
// is tried.
static bool OpenPulse(SoundCard& card) {
  std::string unloadable;
  card.pulseLibrary = Pulse(unloadable);
  if (!card.pulseLibrary) return false;
  pa_sample_spec format{PA_SAMPLE_S16LE, SampleRate, 1};
  uint32_t bufferBytes = static_cast<uint32_t>(card.pulseLibrary->usecToBytes(BufferMicroseconds, &format));
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = bufferBytes;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(BlockFrames * 2);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  card.pulse = card.pulseLibrary->simpleNew(nullptr, "tonekey", PA_STREAM_PLAYBACK, nullptr, "sidetone", &format,
                                            nullptr, &attr, &error);
  return card.pulse != nullptr;
}

static void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

static bool OpenAlsa(SoundCard& card) {
  std::string unloadable;
  const AlsaLibrary* alsa = card.alsaLibrary = Alsa(unloadable);
  if (!alsa) return false;
  alsa->libErrorSetHandler(QuietAlsa);
  if (alsa->pcmOpen(&card.alsa, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    card.alsa = nullptr;
    return false;
  }
  if (alsa->pcmSetParams(card.alsa, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate, 1,
                         BufferMicroseconds) < 0) {
    alsa->pcmClose(card.alsa);
    card.alsa = nullptr;
    return false;
  }
  return true;
}

// The terminal when it is a Linux virtual console, where the console
// speaker can sound; -1 otherwise.
static int OpenConsoleSpeaker() {
  if (headless) return -1;
  int mode = 0;
  if (ioctl(STDIN_FILENO, KDGETMODE, &mode) != 0) return -1;
  if (ioctl(STDIN_FILENO, KIOCSOUND, 0) != 0) return -1;
  return STDIN_FILENO;
}

// --- The sound thread -------------------------------------------------------

// The card gets a steady stream; each block follows the wanted frequency,
// and the envelope moves toward 1 while a tone is wanted, toward 0 when not.
static void RunSoundCard(SoundCard& card) {
  int16_t block[BlockFrames];
  double phase = 0;
  int envelopeStep = 0;  // 0..RampFrames
  int hertz = 500;
  double level = Amplitude;
  auto fill = [&](int want) {
    for (int i = 0; i < BlockFrames; i++) {
      if (want > 0 && envelopeStep < RampFrames) envelopeStep++;
      if (want == 0 && envelopeStep > 0) envelopeStep--;
      double envelope = 0.5 - 0.5 * std::cos(M_PI * envelopeStep / RampFrames);
      block[i] = static_cast<int16_t>(std::lround(32767 * level * envelope * std::sin(phase)));
      phase += 2 * M_PI * hertz / SampleRate;
      if (phase > 2 * M_PI) phase -= 2 * M_PI;
    }
  };
  while (soundRunning.load(std::memory_order_acquire)) {
    int want = wantedHertz.load(std::memory_order_acquire);
    if (want > 0) {
      if (envelopeStep == 0) lastToneStart.store(MicrosecondsSinceStart(), std::memory_order_release);
      hertz = want;
    }
    level = Amplitude * wantedVolume.load(std::memory_order_relaxed) / 100;
    fill(want);
    if (!card.Write(block, BlockFrames)) {
      soundFailure = "tonekey: the sound device (" + soundDevice + ") failed while running; the sidetone went silent\n";
      soundDeviceState.store(-1, std::memory_order_release);
      return;
    }
  }
  // Fade out whatever is sounding, then a block of silence.
  fill(0);
  card.Write(block, BlockFrames);
  fill(0);
  card.Write(block, BlockFrames);
}

static void RunConsoleSpeaker(int fd) {
  int applied = 0;
  while (soundRunning.load(std::memory_order_acquire)) {
    uint32_t seen = soundChanges.load(std::memory_order_acquire);
    int want = wantedHertz.load(std::memory_order_acquire);
    if (want != applied) {
      ioctl(fd, KIOCSOUND, want > 0 ? 1193180 / want : 0);
      if (want > 0 && applied == 0) lastToneStart.store(MicrosecondsSinceStart(), std::memory_order_release);
      applied = want;
      continue;
    }
    soundChanges.wait(seen, std::memory_order_acquire);
  }
  ioctl(fd, KIOCSOUND, 0);
}

static void SoundLoop() {
  // The libraries load and the device opens once the first screen is
  // shown, so that the start does not wait for them.
  for (;;) {
    uint32_t seen = soundChanges.load(std::memory_order_acquire);
    if (!soundRunning.load(std::memory_order_acquire)) return;
    if (!awaitingFirstScreen.load(std::memory_order_acquire)) break;
    soundChanges.wait(seen, std::memory_order_acquire);
  }
  SoundCard card;
  if (OpenPulse(card)) {
    soundDevice = "PulseAudio";
  } else if (OpenAlsa(card)) {
    soundDevice = "ALSA";
  } else if (int fd = OpenConsoleSpeaker(); fd >= 0) {
    soundDevice = "console speaker";
    soundDeviceState.store(1, std::memory_order_release);
    RunConsoleSpeaker(fd);
    return;
  } else {
    soundFailure = "tonekey: no sound device could be used (PulseAudio, ALSA or the console speaker); "
                   "the sidetone was silent\n";
    soundDeviceState.store(-1, std::memory_order_release);
    return;
  }
  soundDeviceState.store(1, std::memory_order_release);
  RunSoundCard(card);
  card.Close();
}

void SoundStart(bool afterFirstScreen) {
  std::lock_guard<std::mutex> hold(soundStartStop);
  if (soundRunning.load()) return;
  awaitingFirstScreen.store(afterFirstScreen);
  if (!headless && savedStderr < 0) {
    int held = memfd_create("tonekey-stderr", MFD_CLOEXEC);
    if (held < 0) held = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (held >= 0) {
      std::fflush(stderr);
      savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      dup2(held, STDERR_FILENO);
      heldStderr = held;
    }
  }
  soundDevice.clear();
  soundFailure.clear();
  soundDeviceState.store(0);
  lastToneStart.store(-1);
  soundRunning.store(true);
  soundThread = ThreadWithoutSignals(SoundLoop);
}

void SoundStop() {
  wantedHertz.store(0);
  std::lock_guard<std::mutex> hold(soundStartStop);
  if (soundRunning.exchange(false)) {
    WakeSoundThread();
    if (soundThread.joinable()) soundThread.join();
  }
  if (savedStderr >= 0) {
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
  }
}

void ReplayHeldStderr() {
  if (heldStderr < 0 || savedStderr >= 0) return;
  char text[4096];
  off_t at = 0;
  ssize_t n;
  while (at < HeldStderrShown && (n = pread(heldStderr, text, sizeof text, at)) > 0) {
    ssize_t written = write(STDERR_FILENO, text, static_cast<size_t>(n));
    if (written <= 0) break;  // stderr takes no more (a stalled terminal)
    at += written;
  }
  close(heldStderr);
  heldStderr = -1;
}

void GiveBackStderr() {
  if (savedStderr >= 0) dup2(savedStderr, STDERR_FILENO);
}

void FirstScreenShown() {
  if (awaitingFirstScreen.exchange(false, std::memory_order_acq_rel)) WakeSoundThread();
}

int SoundDeviceState() { return soundDeviceState.load(std::memory_order_acquire); }
std::string SoundDeviceName() { return SoundDeviceState() == 1 ? soundDevice : ""; }
std::string SoundFailureReport() { return SoundDeviceState() == -1 ? soundFailure : ""; }
// From signal handlers: only the wanted state changes (a lock-free store);
// the sound thread, writing blocks while a tone sounds, ends the tone at
// its next block.
void SilenceSoundNow() { wantedHertz.store(0, std::memory_order_release); }

int SidetoneHertz() { return wantedHertz.load(std::memory_order_relaxed); }
int SidetoneVolume() { return wantedVolume.load(std::memory_order_relaxed); }
int64_t LastToneStart() { return lastToneStart.load(std::memory_order_acquire); }
int64_t SoundOutputLatency() { return outputLatency.load(); }

}  // namespace platform

using namespace platform;

void Sound(int hertz) {
  if (hertz < 0) hertz = 0;
  if (wantedHertz.exchange(hertz, std::memory_order_acq_rel) != hertz) WakeSoundThread();
}

void NoSound() { Sound(0); }

void SoundVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  wantedVolume.store(percent, std::memory_order_relaxed);
}
