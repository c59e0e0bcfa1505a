// Audio ports: the capture source (PulseAudio's asynchronous API, else ALSA, both
// loaded when a port opens one, or a file played in real time) on a thread
// of its own.
#include "platform/audio_capture.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio_file.h"
#include "platform/internal.h"
#include "platform/names.h"
#include "platform/sound_libraries.h"

namespace platform {

namespace {

// A PulseAudio source is heard at its own rate when the line takes it;
// ALSA, and a source whose rate is not known, at this one.
constexpr int CaptureRate = 48000;
constexpr uint32_t MinimumRate = 8000, MaximumRate = 192000;
// The source is read in blocks this long: the thread wakes 12.5 times a
// second. The status lines read the line's decision on the frame that was
// captured DelayMilliseconds ago, so the receive line keeps the timing of
// the audio itself, whatever the block.
constexpr int BlockMilliseconds = 80;
// A live source's block is taken at the thread's next wake after it
// came, up to a block later.
constexpr int DelayMilliseconds = 2 * BlockMilliseconds + 10;
// The stream's start on the clock follows the earliest a block has come
// (a block may come late, never early), and moves later by this fraction
// of the difference each block, so the two clocks may drift apart; a block
// this much later at once (a source opened again) sets it afresh.
constexpr int64_t OriginFollow = 64;
constexpr int64_t OriginJumpNanoseconds = 3LL * BlockMilliseconds * 1000000;
constexpr int RetrySeconds = 1;
AudioLineMaker lineMaker = nullptr;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void UseAudioLineMaker(AudioLineMaker maker) { lineMaker = maker; }

class AudioCapture {
 public:
  ~AudioCapture() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
    ClosePulse();
    if (alsa_) alsaLibrary_->pcmClose(alsa_);
  }

  bool Open(const std::string& name, std::string& error) {
    name_ = name;
    std::string device, file, channelText;
    long pitch = 0;
    auto refuse = [&](const std::string& reason) {
      error = ShownName(name) + ": " + reason;
      return false;
    };
    std::string options = name.size() > 6 ? name.substr(6) : "";
    const char* known = "device=NAME, pitch=HZ, file=FILE, channel=left|right|mix";
    std::vector<PortOption> split;
    if (name.size() > 5) split = SplitPortOptions(options);
    for (const PortOption& o : split) {
      const std::string &option = o.text, &key = o.key, &value = o.value;
      if (key != "device" && key != "pitch" && key != "file" && key != "channel")
        return refuse((option.empty() ? std::string("empty option") : "unknown option '" + ShownName(option) + "'") +
                      " (options: " + known + ")");
      if (value.empty())
        return refuse("option '" + key + "' needs a value: " + key +
                      (key == "pitch" ? "=HZ" : key == "file" ? "=FILE" : key == "channel" ? "=left|right|mix" : "=NAME"));
      std::string& slot = key == "device" ? device : key == "file" ? file : key == "channel" ? channelText : pitchText_;
      if (!slot.empty()) return refuse("option '" + key + "' is given twice");
      slot = value;
    }
    if (!pitchText_.empty()) {
      char* end = nullptr;
      errno = 0;
      pitch = std::strtol(pitchText_.c_str(), &end, 10);
      if (errno != 0 || *end != '\0' || pitch < 300 || pitch > 1500)
        return refuse("pitch=" + pitchText_ + ": a whole number of Hz in 300..1500");
    }
    if (!channelText.empty() && !ParseAudioChannel(channelText, channel_))
      return refuse("channel=" + ShownName(channelText) + ": left, right or mix");
    if (!device.empty() && !file.empty()) return refuse("device= and file= each name the source; choose one");
    // The sound system mixes a source down to one channel itself; to hear
    // one channel, both are taken and that one kept. A file picks its own.
    channels_ = channel_ == AudioChannel::Mix || !file.empty() ? 1 : 2;
    if (!lineMaker) return refuse("audio ports are not available here");

    int rate = CaptureRate;
    rate_ = 0;
    if (!file.empty()) {
      if (!file_.Open(file, error, channel_)) return false;
      rate = file_.Rate();
      source_ = "the file " + file;
    } else {
      // PulseAudio, else ALSA; a library that cannot be loaded is one more
      // reason the source cannot be opened.
      device_ = device;
      std::string pulseWhy, alsaWhy;
      if (!OpenPulse(pulseWhy) && !OpenAlsa(alsaWhy))
        return refuse("cannot open the capture source " + (device.empty() ? std::string("(default)") : device) +
                      " (PulseAudio: " + pulseWhy + "; ALSA: " + alsaWhy + ")");
      usesPulse_ = stream_ != nullptr;
      if (usesPulse_) rate = rate_;
      source_ = usesPulse_ ? "PulseAudio source " + (device.empty() ? std::string("(default)") : device)
                           : "ALSA device " + (device.empty() ? std::string("default") : device);
    }
    line_ = lineMaker(rate, static_cast<int>(pitch), error);
    if (!line_) return refuse(error);
    block_.assign(static_cast<size_t>(rate * BlockMilliseconds / 1000 * channels_), 0.0f);
    // What the server has sent and no block has taken yet: up to a second.
    pending_.assign(static_cast<size_t>(rate * channels_), 0.0f);
    frames_ = rate * BlockMilliseconds / 1000;
    rate_ = rate;
    running_.store(true);
    thread_ = ThreadWithoutSignals([this] { Run(); });
    return true;
  }

  bool Tone() const {
    return !failed_.load(std::memory_order_acquire) && !lost_.load(std::memory_order_acquire) && DelayedTone();
  }
  AudioLine& Line() { return *line_; }
  std::string FailureReport() const {
    if (!failed_.load(std::memory_order_acquire)) return "";
    return "tonekey: " + name_ + ": " + source_ + " failed while running (" + failure_ + "); it read as silence\n";
  }

 private:
  // The capture source the port was opened on, opened (again); false with
  // the reason in why.
  // The stream is read on a main loop of the port's own, which the
  // capture thread turns only when a block is due: the server's messages
  // wait in the socket meanwhile, so the thread wakes once a block however
  // finely the server sends.
  bool OpenPulse(std::string& why) {
    if (!pulseLibrary_ && !(pulseLibrary_ = PulseRecord(why))) return false;
    const PulseRecordLibrary& pa = *pulseLibrary_;
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(CaptureRate), static_cast<uint8_t>(channels_)};
    auto fail = [&](const char* what) {
      why = std::string(what) + ": " + pa.strError(context_ ? pa.contextErrno(context_) : PA_ERR_INTERNAL);
      ClosePulse();
      return false;
    };
    mainloop_ = pa.mainloopNew();
    if (!mainloop_) return fail("no main loop");
    context_ = pa.contextNew(pa.mainloopGetApi(mainloop_), "tonekey");
    if (!context_) return fail("no context");
    if (pa.contextConnect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return fail("cannot connect");
    for (;;) {
      pa_context_state_t state = pa.contextGetState(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state) || pa.mainloopIterate(mainloop_, 1, nullptr) < 0) return fail("cannot connect");
    }
    // At the source's own rate the server need not resample; a source
    // opened again keeps the rate the line was made for.
    if (rate_ == 0) rate_ = SourceRate();
    format.rate = static_cast<uint32_t>(rate_);
    stream_ = pa.streamNew(context_, "receive line", &format, nullptr);
    if (!stream_) return fail("cannot make the stream");
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa.usecToBytes(BlockMilliseconds * 1000, &format));
    if (pa.streamConnectRecord(stream_, device_.empty() ? nullptr : device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) <
        0)
      return fail("cannot record");
    for (;;) {
      pa_stream_state_t state = pa.streamGetState(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state) || pa.mainloopIterate(mainloop_, 1, nullptr) < 0) return fail("cannot record");
    }
    pendingFrom_ = pendingFrames_ = 0;
    return true;
  }
  // The sample rate of the source the port names (the server's default
  // when it names none), as the server has it; CaptureRate when the server
  // does not say, or names a rate outside the line's 8..192 kHz.
  int SourceRate() {
    const PulseRecordLibrary& pa = *pulseLibrary_;
    uint32_t rate = 0;
    auto heard = [](pa_context*, const pa_source_info* info, int eol, void* into) {
      if (eol == 0 && info) *static_cast<uint32_t*>(into) = info->sample_spec.rate;
    };
    pa_operation* asking = pa.contextGetSourceInfoByName(
        context_, device_.empty() ? "@DEFAULT_SOURCE@" : device_.c_str(), heard, &rate);
    if (!asking) return CaptureRate;
    while (pa.operationGetState(asking) == PA_OPERATION_RUNNING)
      if (pa.mainloopIterate(mainloop_, 1, nullptr) < 0) break;
    pa.operationUnref(asking);
    return rate >= MinimumRate && rate <= MaximumRate ? static_cast<int>(rate) : CaptureRate;
  }
  void ClosePulse() {
    if (!pulseLibrary_) return;
    const PulseRecordLibrary& pa = *pulseLibrary_;
    if (stream_) {
      pa.streamDisconnect(stream_);
      pa.streamUnref(stream_);
    }
    if (context_) {
      pa.contextDisconnect(context_);
      pa.contextUnref(context_);
    }
    if (mainloop_) pa.mainloopFree(mainloop_);
    stream_ = nullptr;
    context_ = nullptr;
    mainloop_ = nullptr;
  }
  // Everything the server has sent so far into pending_ (the oldest given
  // up should a second's pile up); false when the stream has failed.
  bool DrainPulse() {
    const PulseRecordLibrary& pa = *pulseLibrary_;
    for (int turns = 0; turns < 1000; turns++) {
      int dispatched = pa.mainloopIterate(mainloop_, 0, nullptr);
      if (dispatched < 0) break;
      if (dispatched == 0) break;
    }
    if (!PA_CONTEXT_IS_GOOD(pa.contextGetState(context_)) || !PA_STREAM_IS_GOOD(pa.streamGetState(stream_))) {
      failure_ = pa.strError(pa.contextErrno(context_));
      return false;
    }
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
    const size_t room = pending_.size() / static_cast<size_t>(channels_);
    if (pendingFrom_ > 0) {
      // What the blocks have not taken, to the front.
      const auto ch = static_cast<size_t>(channels_);
      std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_ * ch),
                pending_.begin() + static_cast<std::ptrdiff_t>((pendingFrom_ + pendingFrames_) * ch), pending_.begin());
      pendingFrom_ = 0;
    }
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa.streamPeek(stream_, &data, &bytes) < 0) {
        failure_ = pa.strError(pa.contextErrno(context_));
        return false;
      }
      if (bytes == 0) break;
      size_t frames = bytes / frameBytes;
      const float* from = static_cast<const float*>(data);
      if (frames > room) {
        from += (frames - room) * static_cast<size_t>(channels_);
        frames = room;
      }
      if (pendingFrames_ + frames > room) {
        // Behind by a second: the oldest go.
        size_t drop = pendingFrames_ + frames - room;
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(drop * static_cast<size_t>(channels_)),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrames_ * static_cast<size_t>(channels_)),
                  pending_.begin());
        pendingFrames_ -= drop;
      }
      float* to = pending_.data() + pendingFrames_ * static_cast<size_t>(channels_);
      if (data)
        std::copy(from, from + frames * static_cast<size_t>(channels_), to);
      else
        std::fill(to, to + frames * static_cast<size_t>(channels_), 0.0f);  // a hole in the stream
      pendingFrames_ += frames;
      pa.streamDrop(stream_);
    }
    return true;
  }
  // The next block from the stream, waiting for its time as long as the
  // server has not sent it whole; false when it failed.
  bool ReadPulse() {
    const size_t want = static_cast<size_t>(frames_);
    while (pendingFrames_ < want) {
      if (!NextBlockDue()) {
        failure_ = "the port closes";
        return false;
      }
      if (!DrainPulse()) return false;
    }
    const auto ch = static_cast<size_t>(channels_);
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_ * ch);
    std::copy(from, from + static_cast<std::ptrdiff_t>(want * ch), block_.begin());
    pendingFrom_ += want;
    pendingFrames_ -= want;
    PickAudioChannel(block_.data(), frames_, channels_, channel_, block_.data());
    return true;
  }
  bool OpenAlsa(std::string& why) {
    if (!alsaLibrary_) {
      if (!(alsaLibrary_ = Alsa(why))) return false;
      alsaLibrary_->libErrorSetHandler(QuietAlsa);
    }
    int e = alsaLibrary_->pcmOpen(&alsa_, device_.empty() ? "default" : device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (e == 0)
      e = alsaLibrary_->pcmSetParams(alsa_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(channels_), CaptureRate, 1, 4 * BlockMilliseconds * 1000);
    if (e < 0) {
      if (alsa_) alsaLibrary_->pcmClose(alsa_);
      alsa_ = nullptr;
      why = alsaLibrary_->strError(e);
    }
    return alsa_ != nullptr;
  }
  void CloseSource() {
    ClosePulse();
    if (alsa_) alsaLibrary_->pcmClose(alsa_);
    alsa_ = nullptr;
  }
  // A line on stderr, in one write, as the other messages of a run.
  void Say(const std::string& what) const {
    const std::string line = "tonekey: " + name_ + ": " + source_ + " " + what + "\n";
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
  }

  // One block from the source, the channel picked in its first frames_
  // samples; false when it failed (failure_ says why).
  bool Read() {
    if (stream_) return ReadPulse();
    int count = frames_;
    if (alsa_) {
      float* at = block_.data();
      while (count > 0) {
        snd_pcm_sframes_t n = alsaLibrary_->pcmReadi(alsa_, at, static_cast<snd_pcm_uframes_t>(count));
        if (n < 0) {
          if (alsaLibrary_->pcmRecover(alsa_, static_cast<int>(n), 1) < 0) {
            failure_ = alsaLibrary_->strError(static_cast<int>(n));
            return false;
          }
          continue;
        }
        at += n * channels_;
        count -= static_cast<int>(n);
      }
      PickAudioChannel(block_.data(), frames_, channels_, channel_, block_.data());
      return true;
    }
    // A file, in real time, from its start again at its end.
    NextBlockDue();
    int got = 0;
    while (got < count) {
      int n = file_.Read(block_.data() + got, count - got);
      if (n == 0) {
        if (!file_.Rewind()) {
          failure_ = "it cannot be read again from its start";
          return false;
        }
        if (++emptyRewinds_ > 2) {
          failure_ = "it can no longer be read";
          return false;
        }
        continue;
      }
      emptyRewinds_ = 0;
      got += n;
    }
    return true;
  }

  static int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  }

  // The frame the status lines read at instant (monotonic ns): the one
  // captured DelayMilliseconds before it. Only once a block has been heard.
  int64_t FrameAt(int64_t instant) const {
    const int64_t since = instant - origin_.load(std::memory_order_relaxed) - int64_t{DelayMilliseconds} * 1000000;
    return since < 0 ? 0 : since / 1000 * rate_ / 1000000;
  }
  // The line's decision on the frame captured DelayMilliseconds ago.
  bool DelayedTone() const {
    if (!originSet_.load(std::memory_order_acquire)) return line_->ToneAt(0);  // nothing heard yet
    return line_->ToneAt(FrameAt(Now()));
  }

 public:
  bool Forecast(uint64_t tick, bool& tone) {
    // Only the tick thread in real time sleeps on a forecast and is woken
    // from it; ticks run by hand are run one by one.
    if (headless) return false;
    // Told before anything is read: a change the capture thread brings
    // after the reads below finds it set and wakes the tick, and one it
    // brought before is seen by them (both exchange the flag).
    relied_.exchange(true, std::memory_order_acq_rel);
    if (failed_.load(std::memory_order_acquire) || lost_.load(std::memory_order_acquire)) {
      tone = false;
      return true;
    }
    const int64_t origin = TickScheduleOrigin();
    if (!originSet_.load(std::memory_order_acquire) || origin == 0) return false;
    const int64_t from = line_->SteadyFromFrame();
    if (from < 0) return false;
    const int64_t deadline =
        origin + static_cast<int64_t>(static_cast<__int128>(tick) * TimerDivisor * 1000000000 / TimerClock);
    // A change the tick has still to read, or has just read (the stream's
    // place on the clock may yet move by a little): it reads on.
    if (FrameAt(deadline) < from + rate_ / 200) return false;
    tone = line_->ToneAt(from);
    return line_->SteadyFromFrame() == from;
  }

 private:
  // After the capture thread changed what Forecast reads: the tick is
  // woken to plan again if it planned on the forecast.
  void ForecastChanged() {
    if (relied_.exchange(false, std::memory_order_acq_rel)) WakeTick();
  }

  // The line hears the block just read (or the silence in its place); the
  // time it came sets where the stream lies on the clock.
  void Hear() {
    const int64_t now = Now();
    heard_ += frames_;
    const int64_t candidate = now - heard_ * 1000000000 / rate_;
    int64_t origin = origin_.load(std::memory_order_relaxed);
    const bool set = originSet_.load(std::memory_order_relaxed);
    if (!set || candidate < origin || candidate - origin > OriginJumpNanoseconds)
      origin = candidate;
    else
      origin += (candidate - origin) / OriginFollow;
    origin_.store(origin, std::memory_order_relaxed);
    line_->Process(block_.data(), frames_);
    if (!set) originSet_.store(true, std::memory_order_release);
    const int64_t steadyFrom = line_->SteadyFromFrame();
    if (steadyFrom != steadyFrom_) ForecastChanged();
    steadyFrom_ = steadyFrom;
  }

  // Waits for the next block's time; false when the port closes meanwhile.
  bool NextBlockDue() {
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due_, nullptr);
    due_.tv_nsec += BlockMilliseconds * 1000000L;
    if (due_.tv_nsec >= 1000000000L) {
      due_.tv_nsec -= 1000000000L;
      due_.tv_sec++;
    }
    return running_.load(std::memory_order_acquire);
  }

  // A live source that fails is closed and opened again every second
  // until it is back; meanwhile the line hears silence at the source's
  // rate, so that its timing runs on as the clock does and a tone that was
  // sounding ends. A file that fails ends the port's hearing.
  void Run() {
    pthread_setname_np(pthread_self(), "audio capture");  // for top -H and the benchmarks
    clock_gettime(CLOCK_MONOTONIC, &due_);
    timespec retry{};
    while (running_.load(std::memory_order_acquire)) {
      if (!lost_.load(std::memory_order_relaxed)) {
        if (Read()) {
          Hear();
          continue;
        }
        if (!running_.load(std::memory_order_acquire)) return;
        if (!stream_ && !alsa_) {
          failed_.store(true, std::memory_order_release);
          ForecastChanged();
          return;
        }
        CloseSource();
        lost_.store(true, std::memory_order_release);
        ForecastChanged();
        Say("failed while running (" + failure_ + "); it reads as silence until it is back, opened again every second");
        clock_gettime(CLOCK_MONOTONIC, &due_);
        retry = due_;
        retry.tv_sec += RetrySeconds;
      }
      std::fill(block_.begin(), block_.end(), 0.0f);
      if (!NextBlockDue()) return;
      Hear();
      if (due_.tv_sec < retry.tv_sec || (due_.tv_sec == retry.tv_sec && due_.tv_nsec < retry.tv_nsec)) continue;
      std::string why;
      if (usesPulse_ ? OpenPulse(why) : OpenAlsa(why)) {
        lost_.store(false, std::memory_order_release);
        ForecastChanged();
        Say("is back");
      } else {
        failure_ = why;
        retry = due_;
        retry.tv_sec += RetrySeconds;
      }
    }
  }

  std::string name_, source_, pitchText_, failure_;
  const PulseRecordLibrary* pulseLibrary_ = nullptr;
  const AlsaLibrary* alsaLibrary_ = nullptr;
  pa_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<float> pending_;
  size_t pendingFrom_ = 0, pendingFrames_ = 0;  // pending_'s frames not yet taken, from the frame at pendingFrom_
  snd_pcm_t* alsa_ = nullptr;
  AudioFileReader file_;
  std::unique_ptr<AudioLine> line_;
  std::vector<float> block_;
  std::thread thread_;
  std::string device_;    // the live source's name, empty for the default
  bool usesPulse_ = false;  // the live source is PulseAudio's, else ALSA's
  // failed_: no more is heard; lost_: the live source is away, and
  // opened again every RetrySeconds.
  std::atomic<bool> running_{false}, failed_{false}, lost_{false};
  timespec due_{};
  int emptyRewinds_ = 0;
  AudioChannel channel_ = AudioChannel::Mix;
  int channels_ = 1;  // taken from the sound system; a file reads as one
  int frames_ = 0;    // a block's
  int rate_ = 0;  // the line's; 0 until a PulseAudio source has told its own
  // The clock's time (ns) of the stream's first frame, set once a block
  // has been heard.
  std::atomic<int64_t> origin_{0};
  std::atomic<bool> originSet_{false};
  int64_t heard_ = 0;  // frames heard, the silence put in for a lost source with them
  int64_t steadyFrom_ = -1;  // the line's SteadyFromFrame after the last block
  // The tick's planner has been told a forecast since the capture thread
  // last woke it.
  std::atomic<bool> relied_{false};
};

void AudioCaptureDeleter::operator()(AudioCapture* capture) const { delete capture; }

AudioCapturePointer OpenAudioCapture(const std::string& name, std::string& error) {
  AudioCapturePointer capture(new AudioCapture);
  if (!capture->Open(name, error)) return nullptr;
  return capture;
}

bool CaptureTone(const AudioCapture& capture) { return capture.Tone(); }
bool CaptureToneForecast(AudioCapture& capture, uint64_t tick, bool& tone) { return capture.Forecast(tick, tone); }
AudioLine& CaptureLine(AudioCapture& capture) { return capture.Line(); }
std::string CaptureFailureReport(const AudioCapture& capture) { return capture.FailureReport(); }

}  // namespace platform
