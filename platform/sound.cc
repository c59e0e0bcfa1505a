// The speaker: the 500 Hz sidetone, on the sound card or the console.
//
// The tick calls Sound and NoSound under the station lock, 273 times a
// second. They only store the wanted frequency (0 for silence; the
// loudness, SoundVolume, is stored beside it) and, when it
// changed, note the instant of the change (the key edge) in a small ring
// and wake the sound thread; a repeated Sound(500) is one atomic exchange.
//
// The sound thread owns the device and loads the sound libraries (when the
// station starts, only once its first screen is shown); a library that
// cannot be loaded counts as that device missing. On a sound card the
// stream sleeps while the key is at rest: a PulseAudio stream is corked
// (and emptied), an ALSA device stopped, and the thread waits for the next
// key edge, so nothing is written and nothing wakes. The first key-down
// starts the stream again; from then on the thread writes the samples due
// every millisecond, 3 ms ahead of what plays (a millisecond more after a
// time awake with an underrun, up to 10 ms; back a millisecond after
// twenty without), until the key has been at rest for a second. In the silence
// between elements the stream's time line is set again on how much the
// server says it holds, so that its clock (a null sink's ran some 0.2 %
// fast) cannot eat the write-ahead. Each key edge becomes a tone edge at the
// sample its instant falls on (the stream's sample for that instant, a
// lead later that stays the same while the stream is awake, so it always
// lands in what is still to be written): the tone writer (tone_writer.h)
// centres a 5 ms raised-cosine ramp on it, so there is no click and each
// element sounds exactly as long as the key was down. (A 4 ms ramp would
// be heard 0.3 ms sooner, but 300 Hz from the pitch it is only 38 dB
// down; the 5 ms one is 48 dB down.) The device is tried in this order: a
// PulseAudio server (PipeWire's too), ALSA's default device, and the Linux
// console speaker when the terminal is a virtual console. Without any, the
// sidetone is silent and one line says so on stderr after the program has
// ended.
// When the PulseAudio server goes away (it ended or restarted), the thread
// opens it again: at once, then every second, for ten seconds at rest and
// for as long as keying is asked; the tick never waits for it. A server
// that did not come back is said on stderr at the end.
//
// While the terminal is taken, stderr points at a scratch file, so nothing
// an audio library (or anything else) prints reaches the screen; when the
// sound stops, stderr is given back, and what was written meanwhile (its
// first 64 KiB) follows on it once the terminal is restored
// (ReplayHeldStderr).
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "platform/internal.h"
#include "platform/sound_libraries.h"
#include "platform/tone_writer.h"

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
static std::atomic<uint32_t> soundChanges{0};  // the futex word the sound thread sleeps on
static std::atomic<bool> soundRunning{false};
static std::atomic<bool> awaitingFirstScreen{false};  // the sound thread opens no device yet
static std::atomic<int> soundDeviceState{0};  // 0 opening, 1 open, -1 none
static std::atomic<int64_t> lastToneStart{-1};  // microseconds, when a rising edge was written
static std::atomic<int64_t> outputLatency{-1};  // microseconds from writing a rising edge to its playing
static std::atomic<int64_t> framesWritten{0};
static std::atomic<bool> streamAwake{false};
static std::atomic<int64_t> underruns{0};
static std::atomic<int> writeAheadFrames{0};
static std::thread soundThread;
static std::mutex soundStartStop;
static std::string soundDevice;    // written by the sound thread before the state
static std::string soundFailure;   // likewise
static int savedStderr = -1;
static int heldStderr = -1;  // the scratch file stderr points at meanwhile
constexpr off_t HeldStderrShown = 64 * 1024;

constexpr int SampleRate = 48000;
constexpr int RampFrames = SampleRate / 200;     // 5 ms edges
constexpr int64_t StepNanoseconds = 1000000;     // the thread writes every 1 ms while awake
// How far writing runs ahead of what plays on PulseAudio, to begin with:
// with real-time scheduling, and without. A time awake with an underrun
// adds a millisecond from the stream's next waking, up to the most;
// twenty in a row without take one away again, down to the first. On a
// loaded machine a steady 3 ms (or 2) ran short now and then and broke
// tones in two; adapting, the tones stay whole, for a millisecond or two
// more of delay where the machine needs it. (Taking it back after five,
// three benchmark runs on a loaded machine broke one tone in two and
// moved one edge; after twenty, none.)
constexpr int PulseAheadFramesRealTime = SampleRate * 3 / 1000;  // 3 ms
constexpr int PulseAheadFrames = SampleRate * 3 / 1000;          // 3 ms
constexpr int UnderrunAheadFrames = SampleRate / 1000;           // 1 ms
constexpr int MostAheadFrames = SampleRate * 10 / 1000;          // 10 ms
constexpr int CleanWakingsToShorten = 20;
constexpr int64_t SettleNanoseconds = 20000000;  // after waking, before the server's word is taken
constexpr double ResyncFrames = SampleRate / 4000.0;  // 0.25 ms: less is left alone
constexpr int ResyncWords = 16;  // passes (milliseconds) the server's word is gathered over
constexpr int AlsaBufferMicroseconds = 4000;
constexpr int RestingLatencyMicroseconds = 2000000;  // what a sleeping stream asks of the server
constexpr int64_t RestNanoseconds = 1000000000;  // the key at rest this long puts the stream to sleep
constexpr int MaxBlockFrames = SampleRate / 50;  // 20 ms
constexpr double Amplitude = 0.5;

// Key edges from Sound, for the sound thread: each slot's sequence is its
// index + 1 once the edge is in it.
struct KeyEdge {
  std::atomic<uint32_t> sequence{0};
  std::atomic<int64_t> nanoseconds{0};
  std::atomic<int> hertz{0};
};
constexpr uint32_t KeyEdges = 64;
static KeyEdge keyEdges[KeyEdges];
static std::atomic<uint32_t> keyEdgesHead{0};

static int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

static void WakeSoundThread() {
  soundChanges.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, &soundChanges, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while soundChanges is still seen, until the monotonic deadline
// (nanoseconds; none when negative).
static void WaitForSoundChange(uint32_t seen, int64_t deadline) {
  if (deadline < 0) {
    syscall(SYS_futex, &soundChanges, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    return;
  }
  timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  syscall(SYS_futex, &soundChanges, FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// --- Devices ---------------------------------------------------------------

// A sound card: a PulseAudio stream (pulse set) or an ALSA device (alsa
// set). Awake, it plays what is written; asleep (corked and emptied, or
// stopped), it plays and asks for nothing.
struct SoundCard {
  const PulseStreamLibrary* pulseLibrary = nullptr;
  const AlsaLibrary* alsaLibrary = nullptr;
  pa_threaded_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  pa_stream* pulse = nullptr;
  snd_pcm_t* alsa = nullptr;
  int aheadFrames = 0;      // how far writing runs ahead of playing, once awake
  int firstAheadFrames = 0;  // that before any underrun
  int64_t underrunsAtWake = 0;
  int cleanWakings = 0;      // times awake in a row without an underrun

  bool Write(const int16_t* frames, int count) {
    framesWritten.fetch_add(count, std::memory_order_relaxed);
    if (pulse) {
      pulseLibrary->mainloopLock(mainloop);
      bool written = pulseLibrary->streamGetState(pulse) == PA_STREAM_READY &&
                     pulseLibrary->streamWrite(pulse, frames, static_cast<size_t>(count) * 2, nullptr, 0,
                                               PA_SEEK_RELATIVE) == 0;
      pulseLibrary->mainloopUnlock(mainloop);
      return written;
    }
    while (count > 0) {
      snd_pcm_sframes_t n = alsaLibrary->pcmWritei(alsa, frames, static_cast<snd_pcm_uframes_t>(count));
      if (n < 0) {
        if (n == -EPIPE) underruns.fetch_add(1, std::memory_order_relaxed);
        if (alsaLibrary->pcmRecover(alsa, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      frames += n;
      count -= static_cast<int>(n);
    }
    return true;
  }
  // Corked, the stream also asks for a long latency: a corked stream's
  // short one would keep the server's sink waking every few milliseconds.
  void Cork(bool corked) {
    pulseLibrary->mainloopLock(mainloop);
    auto done = [this](pa_operation* o) {
      if (o) pulseLibrary->operationUnref(o);
    };
    if (corked) {
      done(pulseLibrary->streamCork(pulse, 1, nullptr, nullptr));
      done(pulseLibrary->streamFlush(pulse, nullptr, nullptr));
      done(pulseLibrary->streamSetBufferAttr(pulse, &restingBuffer, nullptr, nullptr));
    } else {
      done(pulseLibrary->streamSetBufferAttr(pulse, &awakeBuffer, nullptr, nullptr));
      done(pulseLibrary->streamCork(pulse, 0, nullptr, nullptr));
    }
    pulseLibrary->mainloopUnlock(mainloop);
  }
  pa_buffer_attr awakeBuffer{}, restingBuffer{};
  // Wakes the stream, written ahead as far as the last times awake ask.
  // The server's target length stays short whatever that is, so that the
  // sink keeps its short latency and reads little ahead: what more is
  // written only waits in the stream for the thread's late moments.
  bool Wake() {
    streamAwake.store(true, std::memory_order_release);
    underrunsAtWake = underruns.load(std::memory_order_relaxed);
    if (pulse) {
      writeAheadFrames.store(aheadFrames, std::memory_order_relaxed);
      Cork(false);
      return true;
    }
    int e = alsaLibrary->pcmPrepare(alsa);
    return e == 0 || alsaLibrary->pcmRecover(alsa, e, 1) == 0;
  }
  // How many frames the server holds of what was written, as of its last
  // word (it tells as it plays each minreq), or -1 where that is not
  // known (ALSA; a server that holds its whole target length or more, or
  // none of it: what it holds past that is not told).
  double ServerFrames() {
    if (!pulse) return -1;
    pulseLibrary->mainloopLock(mainloop);
    size_t asked = pulseLibrary->streamWritableSize(pulse);
    const pa_buffer_attr* attr = pulseLibrary->streamGetBufferAttr(pulse);
    double held = -1;
    if (asked != static_cast<size_t>(-1) && asked > 0 && attr && attr->tlength != static_cast<uint32_t>(-1) &&
        asked < attr->tlength)
      held = (static_cast<double>(attr->tlength) - static_cast<double>(asked)) / 2;
    pulseLibrary->mainloopUnlock(mainloop);
    return held;
  }
  // After a time awake: a millisecond further ahead if it had an underrun,
  // one less after twenty without.
  void Adapt() {
    if (underruns.load(std::memory_order_relaxed) != underrunsAtWake) {
      aheadFrames = std::min(aheadFrames + UnderrunAheadFrames, MostAheadFrames);
      cleanWakings = 0;
    } else if (++cleanWakings >= CleanWakingsToShorten) {
      aheadFrames = std::max(aheadFrames - UnderrunAheadFrames, firstAheadFrames);
      cleanWakings = 0;
    }
  }
  void Sleep() {
    if (pulse) {
      Cork(true);
      Adapt();
    } else {
      alsaLibrary->pcmDrop(alsa);
    }
    streamAwake.store(false, std::memory_order_release);
  }
  void Close() {
    if (mainloop) {
      pulseLibrary->mainloopLock(mainloop);
      if (pulse) {
        pulseLibrary->streamDisconnect(pulse);
        pulseLibrary->streamUnref(pulse);
      }
      if (context) {
        pulseLibrary->contextDisconnect(context);
        pulseLibrary->contextUnref(context);
      }
      pulseLibrary->mainloopUnlock(mainloop);
      pulseLibrary->mainloopStop(mainloop);
      pulseLibrary->mainloopFree(mainloop);
    }
    if (alsa) {
      alsaLibrary->pcmDrop(alsa);
      alsaLibrary->pcmClose(alsa);
    }
    mainloop = nullptr;
    context = nullptr;
    pulse = nullptr;
    alsa = nullptr;
    streamAwake.store(false, std::memory_order_release);
  }
};

static void SignalMainloop(void* mainloop) {
  std::string unloadable;
  PulseStream(unloadable)->mainloopSignal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// The server went away (it ended, restarted or dropped the stream): noted
// by the main loop's thread, and the sound thread woken to open it again.
static std::atomic<bool> pulseLost{false};
static void NotePulseLost() {
  if (!pulseLost.exchange(true, std::memory_order_acq_rel)) WakeSoundThread();
}

constexpr int64_t ConnectMicroseconds = 5000000;  // the longest a server may take to answer

// A PulseAudio stream, created corked, with a short buffer: the server
// starts playing as soon as a millisecond is there and keeps little more
// than what is written ahead. A library that cannot be loaded is as good
// as no server: the next device is tried.
// Opening again after the server went away, the library spawns no server
// of its own. Waiting for the server's answers takes at most
// ConnectMicroseconds.
static bool OpenPulse(SoundCard& card, bool realTime, bool again = false) {
  std::string unloadable;
  const PulseStreamLibrary* pa = card.pulseLibrary = PulseStream(unloadable);
  if (!pa) return false;
  pulseLost.store(false, std::memory_order_release);
  card.mainloop = pa->mainloopNew();
  if (!card.mainloop) return false;
  pa_mainloop_api* api = pa->mainloopGetApi(card.mainloop);
  card.context = pa->contextNew(api, "tonekey");
  bool ready = false;
  if (card.context) {
    pa->contextSetStateCallback(
        card.context,
        [](pa_context* c, void* loop) {
          std::string unused;
          pa_context_state_t state = PulseStream(unused)->contextGetState(c);
          if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) NotePulseLost();
          SignalMainloop(loop);
        },
        card.mainloop);
    // The main loop's thread takes over this thread's signal mask: it
    // receives no signals either.
    auto connectFlags = again ? PA_CONTEXT_NOAUTOSPAWN : PA_CONTEXT_NOFLAGS;
    if (pa->contextConnect(card.context, nullptr, connectFlags, nullptr) >= 0 &&
        pa->mainloopStart(card.mainloop) >= 0) {
      pa->mainloopLock(card.mainloop);
      // A server that does not answer in time counts as none.
      struct Deadline {
        const PulseStreamLibrary* pa;
        pa_threaded_mainloop* mainloop;
        std::atomic<bool> passed{false};
      } deadline{pa, card.mainloop};
      timeval at;
      gettimeofday(&at, nullptr);
      at.tv_sec += static_cast<time_t>(ConnectMicroseconds / 1000000);
      pa_time_event* timer = api->time_new(
          api, &at,
          [](pa_mainloop_api*, pa_time_event*, const timeval*, void* d) {
            auto* waiting = static_cast<Deadline*>(d);
            waiting->passed.store(true);
            waiting->pa->mainloopSignal(waiting->mainloop, 0);
          },
          &deadline);
      pa_context_state_t state;
      while ((state = pa->contextGetState(card.context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) &&
             !deadline.passed.load())
        pa->mainloopWait(card.mainloop);
      if (state == PA_CONTEXT_READY) {
        pa_sample_spec format{PA_SAMPLE_S16LE, SampleRate, 1};
        card.pulse = pa->streamNew(card.context, "sidetone", &format, nullptr);
      }
      if (card.pulse) {
        pa->streamSetStateCallback(
            card.pulse,
            [](pa_stream* stream, void* loop) {
              std::string unused;
              pa_stream_state_t now = PulseStream(unused)->streamGetState(stream);
              if (now == PA_STREAM_FAILED || now == PA_STREAM_TERMINATED) NotePulseLost();
              SignalMainloop(loop);
            },
            card.mainloop);
        pa_sample_spec format{PA_SAMPLE_S16LE, SampleRate, 1};
        pa_buffer_attr& attr = card.awakeBuffer;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa->usecToBytes(2 * PulseAheadFrames * 1000000ULL / SampleRate, &format));
        pa->streamSetUnderflowCallback(
            card.pulse, [](pa_stream*, void*) { underruns.fetch_add(1, std::memory_order_relaxed); }, nullptr);
        attr.prebuf = static_cast<uint32_t>(pa->usecToBytes(1000, &format));
        attr.minreq = static_cast<uint32_t>(pa->usecToBytes(1000, &format));
        attr.fragsize = static_cast<uint32_t>(-1);
        card.restingBuffer = attr;
        card.restingBuffer.tlength = static_cast<uint32_t>(pa->usecToBytes(RestingLatencyMicroseconds, &format));
        card.restingBuffer.minreq = card.restingBuffer.tlength / 4;
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa->streamConnectPlayback(card.pulse, nullptr, &card.restingBuffer, flags, nullptr, nullptr) >= 0) {
          pa_stream_state_t state2;
          while ((state2 = pa->streamGetState(card.pulse)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state2) &&
                 !deadline.passed.load())
            pa->mainloopWait(card.mainloop);
          ready = state2 == PA_STREAM_READY;
        }
      }
      if (timer) api->time_free(timer);
      pa->mainloopUnlock(card.mainloop);
    }
  }
  if (!ready) {
    card.Close();
    return false;
  }
  card.aheadFrames = card.firstAheadFrames = realTime ? PulseAheadFramesRealTime : PulseAheadFrames;
  return true;
}

static void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

static bool OpenAlsa(SoundCard& card, bool realTime) {
  std::string unloadable;
  const AlsaLibrary* alsa = card.alsaLibrary = Alsa(unloadable);
  if (!alsa) return false;
  alsa->libErrorSetHandler(QuietAlsa);
  if (alsa->pcmOpen(&card.alsa, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    card.alsa = nullptr;
    return false;
  }
  // Four 1 ms periods; the device starts once its buffer is full, so what
  // is written runs the buffer's length ahead of what plays.
  if (alsa->pcmSetParams(card.alsa, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate, 1,
                         AlsaBufferMicroseconds) < 0) {
    alsa->pcmClose(card.alsa);
    card.alsa = nullptr;
    return false;
  }
  alsa->pcmDrop(card.alsa);
  (void)realTime;
  card.aheadFrames = card.firstAheadFrames = SampleRate / 1000 * AlsaBufferMicroseconds / 1000;
  writeAheadFrames.store(card.aheadFrames, std::memory_order_relaxed);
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

// The stream's time line while it is awake: sample s plays at
// start + s / rate + the device's own latency, and writing keeps
// aheadFrames ahead of that. A key edge at instant t becomes the edge at
// sample (t - start) * rate + lead, where the lead covers what is written
// ahead and half a ramp, so its ramp begins just past what was written by
// then. No more is needed for the edge's notice: each pass of the thread
// reads the clock before it takes the edges, and writes only up to that
// instant's due; an edge it did not see is taken by the next pass, before
// anything past it is written. (One that comes the moment the clock was
// read is late by that moment; the tone writer moves it with its element.)
struct StreamClock {
  int64_t start = 0;  // monotonic nanoseconds
  double lead = 0;    // frames
  double Frame(int64_t nanoseconds) const {
    return static_cast<double>(nanoseconds - start) * SampleRate / 1e9 + lead;
  }
};

// Takes the key edges noted since tail into the writer.
static void TakeKeyEdges(uint32_t& tail, ToneWriter& writer, const StreamClock& clock, double& riseAt) {
  uint32_t head = keyEdgesHead.load(std::memory_order_acquire);
  if (head - tail > KeyEdges) tail = head - KeyEdges;  // the thread fell far behind: the oldest are gone
  for (; tail != head; tail++) {
    KeyEdge& e = keyEdges[tail % KeyEdges];
    if (e.sequence.load(std::memory_order_acquire) != tail + 1) break;  // still being noted
    int hertz = e.hertz.load(std::memory_order_relaxed);
    int64_t at = e.nanoseconds.load(std::memory_order_relaxed);
    if (e.sequence.load(std::memory_order_acquire) != tail + 1) continue;  // overwritten meanwhile
    bool wasDown = writer.KeyDown();
    writer.Edge(clock.Frame(at), hertz);
    if (!wasDown && writer.KeyDown()) riseAt = writer.LastRiseStart();
  }
}

// Whether a key-down was noted since tail.
static bool KeyDownSince(uint32_t tail) {
  uint32_t head = keyEdgesHead.load(std::memory_order_acquire);
  if (head - tail > KeyEdges) tail = head - KeyEdges;
  for (; tail != head; tail++)
    if (keyEdges[tail % KeyEdges].hertz.load(std::memory_order_relaxed) > 0) return true;
  return false;
}

// How the sound card's run ended: the sound stopped, the device failed, or
// the server went away (to be opened again).
enum class CardEnd { Stopped, Failed, Lost };

static CardEnd RunSoundCard(SoundCard& card) {
  ToneWriter writer(SampleRate, RampFrames);
  writer.SetGain(Amplitude);
  int16_t block[MaxBlockFrames];
  uint32_t tail = keyEdgesHead.load(std::memory_order_acquire);
  StreamClock clock;
  bool awake = false;
  double riseAt = -1;  // the frame where the last tone begins to rise, until it is written
  double serverOff = -1e9;  // the most frames the server was found ahead of the time line
  int serverWords = 0;      // over that many passes
  auto fail = [&] {
    if (card.pulse) return CardEnd::Lost;
    soundFailure = "tonekey: the sound device (" + soundDevice + ") failed while running; the sidetone went silent\n";
    soundDeviceState.store(-1, std::memory_order_release);
    return CardEnd::Failed;
  };
  // Writes what is due up to frame until.
  auto writeTo = [&](int64_t until) {
    while (writer.Position() < until) {
      int n = static_cast<int>(std::min<int64_t>(until - writer.Position(), MaxBlockFrames));
      int64_t from = writer.Position();
      writer.SetGain(Amplitude * wantedVolume.load(std::memory_order_relaxed) / 100);
      writer.Render(block, static_cast<size_t>(n));
      if (!card.Write(block, n)) return false;
      if (riseAt >= 0 && riseAt < static_cast<double>(from + n)) {
        int64_t now = MonotonicNanoseconds();
        lastToneStart.store(MicrosecondsSinceStart(), std::memory_order_release);
        outputLatency.store(static_cast<int64_t>((clock.start + static_cast<int64_t>(riseAt * 1e9 / SampleRate) -
                                                  now) / 1000));
        riseAt = -1;
      }
    }
    return true;
  };
  while (soundRunning.load(std::memory_order_acquire)) {
    uint32_t seen = soundChanges.load(std::memory_order_acquire);
    int64_t now = MonotonicNanoseconds();
    if (card.pulse && pulseLost.load(std::memory_order_acquire)) return CardEnd::Lost;
    if (!awake) {
      // At rest: only a key-down wakes the stream (one already let go
      // again too: it still sounds, as long as it was).
      if (wantedHertz.load(std::memory_order_acquire) == 0 && !KeyDownSince(tail)) {
        tail = keyEdgesHead.load(std::memory_order_acquire);
        WaitForSoundChange(seen, -1);
        continue;
      }
      if (!card.Wake()) return fail();
      awake = true;
      writer.Restart();
      clock.start = now;
      clock.lead = card.aheadFrames + RampFrames / 2.0;
      riseAt = -1;
    }
    TakeKeyEdges(tail, writer, clock, riseAt);
    // A change that left no edge (the sidetone silenced from a signal
    // handler, or edges lost) is an edge now.
    int want = wantedHertz.load(std::memory_order_acquire);
    if ((want > 0) != writer.KeyDown() && keyEdgesHead.load(std::memory_order_acquire) == tail) {
      bool wasDown = writer.KeyDown();
      writer.Edge(clock.Frame(now), want);
      if (!wasDown && writer.KeyDown()) riseAt = writer.LastRiseStart();
    }
    // While nothing sounds or waits to, the time line is set again on what
    // the server holds, so that what is written stays aheadFrames ahead of
    // what it plays whatever its own clock and rendering do meanwhile (it
    // drifted by milliseconds in a second awake, and ran dry); a key edge
    // then lands as far ahead of the server as the lead says. Only the
    // silence between elements moves.
    if (writer.Silent() && want == 0 && keyEdgesHead.load(std::memory_order_acquire) == tail &&
        now - clock.start > SettleNanoseconds) {
      double held = card.ServerFrames();
      if (held >= 0 && held <= 2 * card.aheadFrames + MaxBlockFrames) {
        // The server plays frame Position() - held now (or later: its
        // word comes as it plays each minreq, so the most over a few
        // passes is the one to take); the time line says Frame(now) - lead.
        // Only a server ahead moves the time line: one that seems behind
        // may only be late with its word (a loaded server is), and taking
        // that would cut what is written ahead.
        double off = static_cast<double>(writer.Position()) - held - (clock.Frame(now) - clock.lead);
        serverOff = std::max(serverOff, off);
        if (++serverWords == ResyncWords) {
          if (serverOff > ResyncFrames) clock.start -= static_cast<int64_t>(serverOff * 1e9 / SampleRate);
          serverWords = 0;
          serverOff = -1e9;
        }
      }
    } else {
      serverWords = 0;
      serverOff = -1e9;
    }
    int64_t due = static_cast<int64_t>(clock.Frame(now) - clock.lead) + card.aheadFrames;
    // After a stall, what should have played meanwhile is skipped, so the
    // tone keeps its place on the time line.
    if (due - writer.Position() > 2 * card.aheadFrames + MaxBlockFrames)
      writer.Skip(static_cast<size_t>(due - card.aheadFrames - writer.Position()));
    if (!writeTo(due)) return fail();
    if (writer.Silent() && want == 0 &&
        static_cast<double>(writer.Position()) > writer.QuietFrom() + RestNanoseconds * SampleRate / 1e9) {
      card.Sleep();
      awake = false;
      continue;
    }
    WaitForSoundChange(seen, now + StepNanoseconds);
  }
  // Fade out whatever is sounding, and a little silence after it.
  if (awake) {
    writer.Edge(writer.EarliestEdge(), 0);
    writeTo(static_cast<int64_t>(writer.QuietFrom()) + card.aheadFrames);
  }
  return CardEnd::Stopped;
}

// After the server went away: it is tried again at once, then every second,
// for ten seconds at rest and for as long as keying is asked (the key down,
// or a key-down since the last try); then nothing wakes until the next
// key-down. False when the sound stops meanwhile.
constexpr int64_t RetryNanoseconds = 1000000000;
constexpr int64_t RetryAtRestNanoseconds = 10000000000;
static std::atomic<bool> pulseAway{false};  // the server went away and is not back

static bool OpenPulseAgain(SoundCard& card, bool realTime) {
  pulseAway.store(true, std::memory_order_release);
  int64_t lostAt = MonotonicNanoseconds(), next = lostAt;
  uint32_t tail = keyEdgesHead.load(std::memory_order_acquire);
  while (soundRunning.load(std::memory_order_acquire)) {
    uint32_t seen = soundChanges.load(std::memory_order_acquire);
    int64_t now = MonotonicNanoseconds();
    bool trying = wantedHertz.load(std::memory_order_acquire) > 0 || KeyDownSince(tail) ||
                  now - lostAt < RetryAtRestNanoseconds;
    if (trying && now >= next) {
      tail = keyEdgesHead.load(std::memory_order_acquire);
      if (OpenPulse(card, realTime, true)) {
        pulseAway.store(false, std::memory_order_release);
        return true;
      }
      next = MonotonicNanoseconds() + RetryNanoseconds;
      continue;
    }
    WaitForSoundChange(seen, trying ? next : -1);
  }
  return false;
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
    WaitForSoundChange(seen, -1);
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
    WaitForSoundChange(seen, -1);
  }
  // Writing a few milliseconds ahead needs the thread on time: real-time
  // scheduling just under the tick's where allowed (the sound library's
  // thread, started from here, takes it over), and no timer slack.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 5;
  // Refused without privilege: the thread runs normally and writes further
  // ahead.
  bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  SoundCard card;
  if (OpenPulse(card, realTime)) {
    soundDevice = "PulseAudio";
  } else if (OpenAlsa(card, realTime)) {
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
  bool pulse = card.pulse != nullptr;
  for (;;) {
    CardEnd end = RunSoundCard(card);
    card.Close();
    if (end != CardEnd::Lost || !pulse || !OpenPulseAgain(card, realTime)) break;
  }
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
  pulseAway.store(false);
  underruns.store(0);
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
std::string SoundFailureReport() {
  if (SoundDeviceState() == -1) return soundFailure;
  if (pulseAway.load(std::memory_order_acquire))
    return "tonekey: the sound server (PulseAudio) went away while running and did not come back; the sidetone "
           "was silent from then on\n";
  return "";
}
// From signal handlers: only the wanted state changes (a lock-free store);
// the sound thread, writing every millisecond while a tone sounds, ends the
// tone at its next writing.
void SilenceSoundNow() { wantedHertz.store(0, std::memory_order_release); }

int SidetoneHertz() { return wantedHertz.load(std::memory_order_relaxed); }
int SidetoneVolume() { return wantedVolume.load(std::memory_order_relaxed); }
int64_t LastToneStart() { return lastToneStart.load(std::memory_order_acquire); }
int64_t SoundOutputLatency() { return outputLatency.load(); }
int64_t SoundFramesWritten() { return framesWritten.load(std::memory_order_relaxed); }
bool SoundStreamAwake() { return streamAwake.load(std::memory_order_acquire); }
int64_t SoundUnderruns() { return underruns.load(std::memory_order_relaxed); }
int64_t SoundWriteAhead() {
  return static_cast<int64_t>(writeAheadFrames.load(std::memory_order_relaxed)) * 1000000 / SampleRate;
}

}  // namespace platform

using namespace platform;

void Sound(int hertz) {
  if (hertz < 0) hertz = 0;
  if (wantedHertz.exchange(hertz, std::memory_order_acq_rel) == hertz) return;
  uint32_t index = keyEdgesHead.load(std::memory_order_relaxed);
  while (!keyEdgesHead.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel)) {
  }
  KeyEdge& e = keyEdges[index % KeyEdges];
  e.sequence.store(0, std::memory_order_release);
  e.nanoseconds.store(MonotonicNanoseconds(), std::memory_order_relaxed);
  e.hertz.store(hertz, std::memory_order_relaxed);
  e.sequence.store(index + 1, std::memory_order_release);
  WakeSoundThread();
}

void NoSound() { Sound(0); }

void SoundVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  wantedVolume.store(percent, std::memory_order_relaxed);
}
