// Audio files through libsndfile, loaded when the first file is opened.
#include "platform/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/library_loader.h"
#include "platform/names.h"

namespace platform {

struct SndfileLibrary {
  decltype(&sf_open) open;
  decltype(&sf_close) close;
  decltype(&sf_strerror) strError;
  decltype(&sf_command) command;
  decltype(&sf_readf_float) readFloat;
  decltype(&sf_writef_float) writeFloat;
  decltype(&sf_seek) seek;
};

// The table, loaded at the first call; null when libsndfile cannot be
// loaded, with error saying why.
static const SndfileLibrary* Sndfile(std::string& error) {
  static SndfileLibrary table{};
  static std::string failure;
  static const bool loaded = LoadLibrary("libsndfile.so.1",
                                         {Want("sf_open", table.open), Want("sf_close", table.close),
                                          Want("sf_strerror", table.strError), Want("sf_command", table.command),
                                          Want("sf_readf_float", table.readFloat),
                                          Want("sf_writef_float", table.writeFloat), Want("sf_seek", table.seek)},
                                         failure);
  if (!loaded) error = failure;
  return loaded ? &table : nullptr;
}

bool ParseAudioChannel(const std::string& text, AudioChannel& channel) {
  if (text == "mix")
    channel = AudioChannel::Mix;
  else if (text == "left")
    channel = AudioChannel::Left;
  else if (text == "right")
    channel = AudioChannel::Right;
  else
    return false;
  return true;
}

void PickAudioChannel(const float* interleaved, int count, int channels, AudioChannel channel, float* out) {
  if (channels == 1) {
    if (out != interleaved) std::copy(interleaved, interleaved + count, out);
    return;
  }
  if (channel != AudioChannel::Mix) {
    const int at = channel == AudioChannel::Left ? 0 : 1;
    for (int i = 0; i < count; i++) out[i] = interleaved[i * channels + at];
    return;
  }
  const float share = 1.0f / static_cast<float>(channels);
  for (int i = 0; i < count; i++) {
    float sum = 0;
    for (int c = 0; c < channels; c++) sum += interleaved[i * channels + c];
    out[i] = sum * share;
  }
}

AudioFileReader::~AudioFileReader() { Close(); }

void AudioFileReader::Close() {
  if (file_) sndfile_->close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
}

bool AudioFileReader::Open(const std::string& path, std::string& error, AudioChannel channel) {
  Close();
  channel_ = channel;
  auto refuse = [&](const std::string& reason) {
    Close();
    error = ShownName(path) + ": " + reason;
    return false;
  };
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return refuse(std::string("cannot open: ") + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return refuse("is a directory, not an audio file");
  if (!S_ISREG(status.st_mode)) return refuse("not a plain file");
  if (status.st_size == 0) return refuse("is empty");
  std::string unloadable;
  const SndfileLibrary* sndfile = Sndfile(unloadable);
  if (!sndfile) return refuse("cannot be read: " + unloadable);
  sndfile_ = sndfile;
  SF_INFO info{};
  SNDFILE* file = sndfile->open(path.c_str(), SFM_READ, &info);
  if (!file) {
    std::string reason = sndfile->strError(nullptr);
    if (reason.rfind("System error : ", 0) == 0) return refuse("cannot open: " + reason.substr(15));
    return refuse("not an audio file that can be read (" + reason + ")");
  }
  file_ = file;
  // libsndfile reads a file cut short as far as it goes and notes the
  // length its header promised in its log.
  char log[4096] = {};
  sndfile->command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const char* data = std::strstr(log, "data :");
  if (data && std::strstr(data, "(should be ")) return refuse("is cut short: its header promises more audio than it holds");
  if (info.channels < 1) return refuse("has no channels");
  if (info.samplerate < MinimumAudioRate || info.samplerate > MaximumAudioRate)
    return refuse("sample rate " + std::to_string(info.samplerate) + " Hz is out of range (8000..192000)");
  if (info.frames <= 0) return refuse("holds no audio");
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  interleaved_.assign(static_cast<size_t>(1024) * static_cast<size_t>(channels_), 0.0f);
  return true;
}

int AudioFileReader::Read(float* out, int count) {
  if (!file_) return 0;
  int done = 0;
  while (done < count) {
    int want = count - done < 1024 ? count - done : 1024;
    sf_count_t got = sndfile_->readFloat(static_cast<SNDFILE*>(file_), interleaved_.data(), want);
    if (got <= 0) break;
    // A file of float samples may hold anything: beyond full scale is
    // clipped, NaN and infinity read as silence.
    const size_t samples = static_cast<size_t>(got) * static_cast<size_t>(channels_);
    for (size_t i = 0; i < samples; i++) {
      float x = interleaved_[i];
      interleaved_[i] = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    }
    PickAudioChannel(interleaved_.data(), static_cast<int>(got), channels_, channel_, out + done);
    done += static_cast<int>(got);
  }
  return done;
}

bool AudioFileReader::Rewind() { return file_ && sndfile_->seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0; }

bool WriteAudioFile(const std::string& path, int rate, bool raw, const std::function<int(float*, int)>& source,
                    std::string& error, int channels) {
  std::string unloadable;
  const SndfileLibrary* sndfile = Sndfile(unloadable);
  if (!sndfile) {
    error = ShownName(path) + ": cannot be written: " + unloadable;
    return false;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = raw ? (SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sndfile->open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = ShownName(path) + ": cannot be written (" + sndfile->strError(nullptr) + ")";
    return false;
  }
  // Full scale is clipped, not wrapped.
  sndfile->command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  float block[4096];
  const int whole = 4096 / channels * channels;
  bool ok = true;
  while (int n = source(block, whole)) {
    if (sndfile->writeFloat(file, block, n / channels) != n / channels) {
      ok = false;
      break;
    }
  }
  if (!ok) error = ShownName(path) + ": cannot be written (" + sndfile->strError(file) + ")";
  if (sndfile->close(file) != 0 && ok) {
    error = ShownName(path) + ": cannot be written";
    ok = false;
  }
  return ok;
}

}  // namespace platform
