// Audio ports: the capture source (PulseAudio's simple API, else ALSA, both
// loaded when a port opens one, or a file played in real time) on a thread
// of its own.
#include "platform/audio_capture.h"

#include <time.h>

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
      std::string pulseWhy, alsaWhy;
      if ((pulseLibrary_ = Pulse(pulseWhy))) {
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, CaptureRate, static_cast<uint8_t>(channels_)};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pulseLibrary_->usecToBytes(BlockMilliseconds * 1000, &format));
        int pulseError = 0;
        pulse_ = pulseLibrary_->simpleNew(nullptr, "tonekey", PA_STREAM_RECORD,
                                          device.empty() ? nullptr : device.c_str(), "receive line", &format, nullptr,
                                          &attr, &pulseError);
        if (!pulse_) pulseWhy = pulseLibrary_->strError(pulseError);
      }
      if (pulse_) {
        source_ = "PulseAudio source " + (device.empty() ? std::string("(default)") : device);
      } else {
        std::string alsaName = device.empty() ? "default" : device;
        if ((alsaLibrary_ = Alsa(alsaWhy))) {
          alsaLibrary_->libErrorSetHandler(QuietAlsa);
          int e = alsaLibrary_->pcmOpen(&alsa_, alsaName.c_str(), SND_PCM_STREAM_CAPTURE, 0);
          if (e == 0)
            e = alsaLibrary_->pcmSetParams(alsa_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                           static_cast<unsigned>(channels_), CaptureRate, 1, 50000);
          if (e < 0) {
            if (alsa_) alsaLibrary_->pcmClose(alsa_);
            alsa_ = nullptr;
            alsaWhy = alsaLibrary_->strError(e);
          }
        }
        if (!alsa_)
          return refuse("cannot open the capture source " + (device.empty() ? std::string("(default)") : device) +
                        " (PulseAudio: " + pulseWhy + "; ALSA: " + alsaWhy + ")");
        source_ = "ALSA device " + alsaName;
      }
    }
    line_ = lineMaker(rate, static_cast<int>(pitch), error);
    if (!line_) return refuse(error);
    block_.assign(static_cast<size_t>(rate * BlockMilliseconds / 1000 * channels_), 0.0f);
    frames_ = rate * BlockMilliseconds / 1000;
    running_.store(true);
    thread_ = ThreadWithoutSignals([this] { Run(); });
    return true;
  }

  bool Tone() const { return !failed_.load(std::memory_order_acquire) && line_->Tone(); }
  AudioLine& Line() { return *line_; }
  std::string FailureReport() const {
    if (!failed_.load(std::memory_order_acquire)) return "";
    return "tonekey: " + name_ + ": " + source_ + " failed while running (" + failure_ + "); it read as silence\n";
  }

 private:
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
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due_, nullptr);
    due_.tv_nsec += BlockMilliseconds * 1000000L;
    if (due_.tv_nsec >= 1000000000L) {
      due_.tv_nsec -= 1000000000L;
      due_.tv_sec++;
    }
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

  void Run() {
    clock_gettime(CLOCK_MONOTONIC, &due_);
    while (running_.load(std::memory_order_acquire)) {
      if (!Read()) {
        failed_.store(true, std::memory_order_release);
        return;
      }
      line_->Process(block_.data(), frames_);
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
  std::atomic<bool> running_{false}, failed_{false};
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
