// Audio ports: the capture source (PulseAudio's simple API, else ALSA, both
// loaded when a port opens one, or a file played in real time) on a thread
// of its own.
#include "platform/audio_capture.h"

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

constexpr int CaptureRate = 48000;
constexpr int BlockMilliseconds = 10;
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
    if (pulse_) pulseLibrary_->simpleFree(pulse_);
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
      usesPulse_ = pulse_ != nullptr;
      source_ = usesPulse_ ? "PulseAudio source " + (device.empty() ? std::string("(default)") : device)
                           : "ALSA device " + (device.empty() ? std::string("default") : device);
    }
    line_ = lineMaker(rate, static_cast<int>(pitch), error);
    if (!line_) return refuse(error);
    block_.assign(static_cast<size_t>(rate * BlockMilliseconds / 1000 * channels_), 0.0f);
    frames_ = rate * BlockMilliseconds / 1000;
    running_.store(true);
    thread_ = ThreadWithoutSignals([this] { Run(); });
    return true;
  }

  bool Tone() const {
    return !failed_.load(std::memory_order_acquire) && !lost_.load(std::memory_order_acquire) && line_->Tone();
  }
  AudioLine& Line() { return *line_; }
  std::string FailureReport() const {
    if (!failed_.load(std::memory_order_acquire)) return "";
    return "tonekey: " + name_ + ": " + source_ + " failed while running (" + failure_ + "); it read as silence\n";
  }

 private:
  // The capture source the port was opened on, opened (again); false with
  // the reason in why.
  bool OpenPulse(std::string& why) {
    if (!pulseLibrary_ && !(pulseLibrary_ = Pulse(why))) return false;
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, CaptureRate, static_cast<uint8_t>(channels_)};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pulseLibrary_->usecToBytes(BlockMilliseconds * 1000, &format));
    int pulseError = 0;
    pulse_ = pulseLibrary_->simpleNew(nullptr, "tonekey", PA_STREAM_RECORD, device_.empty() ? nullptr : device_.c_str(),
                                      "receive line", &format, nullptr, &attr, &pulseError);
    if (!pulse_) why = pulseLibrary_->strError(pulseError);
    return pulse_ != nullptr;
  }
  bool OpenAlsa(std::string& why) {
    if (!alsaLibrary_) {
      if (!(alsaLibrary_ = Alsa(why))) return false;
      alsaLibrary_->libErrorSetHandler(QuietAlsa);
    }
    int e = alsaLibrary_->pcmOpen(&alsa_, device_.empty() ? "default" : device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (e == 0)
      e = alsaLibrary_->pcmSetParams(alsa_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(channels_), CaptureRate, 1, 50000);
    if (e < 0) {
      if (alsa_) alsaLibrary_->pcmClose(alsa_);
      alsa_ = nullptr;
      why = alsaLibrary_->strError(e);
    }
    return alsa_ != nullptr;
  }
  void CloseSource() {
    if (pulse_) pulseLibrary_->simpleFree(pulse_);
    if (alsa_) alsaLibrary_->pcmClose(alsa_);
    pulse_ = nullptr;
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
    if (pulse_) {
      int e = 0;
      if (pulseLibrary_->simpleRead(pulse_, block_.data(), block_.size() * sizeof(float), &e) < 0) {
        failure_ = pulseLibrary_->strError(e);
        return false;
      }
      PickAudioChannel(block_.data(), frames_, channels_, channel_, block_.data());
      return true;
    }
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
    clock_gettime(CLOCK_MONOTONIC, &due_);
    timespec retry{};
    while (running_.load(std::memory_order_acquire)) {
      if (!lost_.load(std::memory_order_relaxed)) {
        if (Read()) {
          line_->Process(block_.data(), frames_);
          continue;
        }
        if (!pulse_ && !alsa_) {
          failed_.store(true, std::memory_order_release);
          return;
        }
        CloseSource();
        lost_.store(true, std::memory_order_release);
        Say("failed while running (" + failure_ + "); it reads as silence until it is back, opened again every second");
        clock_gettime(CLOCK_MONOTONIC, &due_);
        retry = due_;
        retry.tv_sec += RetrySeconds;
      }
      std::fill(block_.begin(), block_.end(), 0.0f);
      if (!NextBlockDue()) return;
      line_->Process(block_.data(), frames_);
      if (due_.tv_sec < retry.tv_sec || (due_.tv_sec == retry.tv_sec && due_.tv_nsec < retry.tv_nsec)) continue;
      std::string why;
      if (usesPulse_ ? OpenPulse(why) : OpenAlsa(why)) {
        lost_.store(false, std::memory_order_release);
        Say("is back");
      } else {
        failure_ = why;
        retry = due_;
        retry.tv_sec += RetrySeconds;
      }
    }
  }

  std::string name_, source_, pitchText_, failure_;
  const PulseLibrary* pulseLibrary_ = nullptr;
  const AlsaLibrary* alsaLibrary_ = nullptr;
  pa_simple* pulse_ = nullptr;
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
};

void AudioCaptureDeleter::operator()(AudioCapture* capture) const { delete capture; }

AudioCapturePointer OpenAudioCapture(const std::string& name, std::string& error) {
  AudioCapturePointer capture(new AudioCapture);
  if (!capture->Open(name, error)) return nullptr;
  return capture;
}

bool CaptureTone(const AudioCapture& capture) { return capture.Tone(); }
AudioLine& CaptureLine(AudioCapture& capture) { return capture.Line(); }
std::string CaptureFailureReport(const AudioCapture& capture) { return capture.FailureReport(); }

}  // namespace platform
