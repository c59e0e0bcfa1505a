// Audio files through libsndfile, loaded when the first file is opened.
#include "platform/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "platform/library_loader.h"
#include "platform/names.h"

namespace platform {

struct SndfileLibrary {
  decltype(&sf_open) open;
  decltype(&sf_open_fd) openFd;
  decltype(&sf_open_virtual) openVirtual;
  decltype(&sf_close) close;
  decltype(&sf_strerror) strError;
  decltype(&sf_command) command;
  decltype(&sf_readf_float) readFloat;
  decltype(&sf_readf_short) readShort;
  decltype(&sf_writef_float) writeFloat;
  decltype(&sf_seek) seek;
};

// The table, loaded at the first call; null when libsndfile cannot be
// loaded, with error saying why.
static const SndfileLibrary* Sndfile(std::string& error) {
  static SndfileLibrary table{};
  static std::string failure;
  static const bool loaded = LoadLibrary("libsndfile.so.1",
                                         {Want("sf_open", table.open), Want("sf_open_fd", table.openFd),
                                          Want("sf_open_virtual", table.openVirtual),
                                          Want("sf_close", table.close), Want("sf_strerror", table.strError),
                                          Want("sf_command", table.command), Want("sf_readf_float", table.readFloat),
                                          Want("sf_readf_short", table.readShort),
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

// No header gives a length this long (a FLAC's has 36 bits for it, a
// WAV's 32 for its bytes): a length libsndfile worked out from a pipe's,
// which is unknown, is open.
constexpr sf_count_t PipeLengthFrames = sf_count_t{1} << 40;

// A pipe as libsndfile's virtual I/O sees it: read from its start to its
// end, once. Its first Window bytes are kept, so that the header may be
// read again as a file's is (libsndfile looks at the first bytes to know
// the format, then reads them over); a seek further back than that, or
// ahead of what has come, fails, and reads then give nothing until a seek
// lands where the pipe can be read again (a reader looking past the audio
// for more chunks finds the end there and comes back). The window is
// filled before libsndfile looks: a pipe that ends within it is read as
// the file of that length would be; the length of a longer one is
// unknown, and given as the largest there is, as libsndfile's own pipe
// mode does, so that no format takes it for a length.
class PipeStream {
 public:
  static constexpr sf_count_t Window = 64 * 1024;
  explicit PipeStream(int fd) : fd_(fd), kept_(static_cast<size_t>(Window)) {}
  ~PipeStream() { close(fd_); }
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;

  // Whether libsndfile wanted to go where the pipe could not take it.
  bool Missed() const { return missed_; }
  // The error reading the pipe gave, 0 if none.
  int Failure() const { return failure_; }
  // Whether the pipe ended before anything came.
  bool Empty() const { return length_ == 0; }
  // Opens the pipe's audio with libsndfile; null when it cannot.
  SNDFILE* Open(const SndfileLibrary& sndfile, SF_INFO& info) {
    if (!Keep(Window)) return nullptr;
    length_ = taken_ < Window ? taken_ : SF_COUNT_MAX;
    io_.get_filelen = [](void* self) { return static_cast<PipeStream*>(self)->length_; };
    io_.seek = [](sf_count_t offset, int whence, void* self) {
      return static_cast<PipeStream*>(self)->Seek(offset, whence);
    };
    io_.read = [](void* out, sf_count_t count, void* self) { return static_cast<PipeStream*>(self)->Read(out, count); };
    io_.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io_.tell = [](void* self) { return static_cast<PipeStream*>(self)->at_; };
    return sndfile.openVirtual(&io_, SFM_READ, &info, this);
  }

 private:
  // Reads from the pipe into the window until it holds up to bytes, or
  // the pipe ends; false when it cannot be read.
  bool Keep(sf_count_t upTo) {
    while (taken_ < upTo && taken_ < Window) {
      ssize_t n = read(fd_, kept_.data() + taken_, static_cast<size_t>(std::min(upTo, Window) - taken_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure_ = errno;
      if (n <= 0) return n == 0;
      taken_ += n;
    }
    return true;
  }
  sf_count_t Seek(sf_count_t offset, int whence) {
    // From the end only when it is known: the pipe ended in the window.
    const bool ended = length_ != SF_COUNT_MAX;
    sf_count_t to = whence == SEEK_SET               ? offset
                    : whence == SEEK_CUR && !lost_ ? at_ + offset
                    : whence == SEEK_END && ended  ? length_ + offset
                                                   : -1;
    // Within the window while the pipe has not been read past it, or
    // where the pipe is now.
    const bool reachable = to >= 0 && ((!Past() && to <= Window) || to == taken_);
    if (reachable && to > taken_) Keep(to);
    if (!reachable || to > taken_) {
      lost_ = missed_ = true;
      return -1;
    }
    at_ = to;
    lost_ = false;
    return at_;
  }
  sf_count_t Read(void* out, sf_count_t count) {
    if (lost_ || count <= 0) return 0;
    char* to = static_cast<char*>(out);
    sf_count_t done = 0;
    if (at_ < Window && !Past()) {
      if (!Keep(at_ + count)) return 0;
      done = std::min(count, taken_ - at_);
      if (done > 0) std::memcpy(to, kept_.data() + at_, static_cast<size_t>(done));
      at_ += done;
      if (at_ < taken_ || at_ < Window) return done;
    }
    // Past the window: straight from the pipe.
    while (done < count) {
      ssize_t n = read(fd_, to + done, static_cast<size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
      at_ += n;
      taken_ += n;
    }
    return done;
  }
  // Whether bytes beyond the window have been read from the pipe.
  bool Past() const { return taken_ > Window; }

  int fd_;
  SF_VIRTUAL_IO io_{};
  std::vector<char> kept_;
  sf_count_t taken_ = 0;              // bytes read from the pipe
  sf_count_t length_ = SF_COUNT_MAX;  // the pipe's, when it ended in the window
  sf_count_t at_ = 0;                 // where libsndfile reads next
  bool lost_ = false;                 // after a seek that could not be made
  bool missed_ = false;               // a seek could not be made, once or more
  int failure_ = 0;                   // errno of a read that failed
};

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() { Close(); }

void AudioFileReader::Close() {
  if (file_) sndfile_->close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  pipe_.reset();
}

bool AudioFileReader::Open(const std::string& path, std::string& error, AudioChannel channel, bool pipes) {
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
  const bool pipe = pipes && S_ISFIFO(status.st_mode);
  if (!S_ISREG(status.st_mode) && !pipe) return refuse("not a plain file");
  if (!pipe && status.st_size == 0) return refuse("is empty");
  std::string unloadable;
  const SndfileLibrary* sndfile = Sndfile(unloadable);
  if (!sndfile) return refuse("cannot be read: " + unloadable);
  sndfile_ = sndfile;
  SF_INFO info{};
  SNDFILE* file = nullptr;
  if (pipe) {
    // Opened here and looked at again: what the name stands for may have
    // changed since. The pipe is closed with the file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(std::string("cannot open: ") + std::strerror(errno));
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
      close(fd);
      return refuse("not a plain file");
    }
    pipe_ = std::make_unique<PipeStream>(fd);
    file = pipe_->Open(*sndfile, info);
  } else {
    file = sndfile->open(path.c_str(), SFM_READ, &info);
  }
  if (!file) {
    if (pipe && pipe_->Failure() != 0) return refuse(std::string("cannot be read: ") + std::strerror(pipe_->Failure()));
    if (pipe && pipe_->Empty()) return refuse("is empty");
    std::string reason = sndfile->strError(nullptr);
    if (reason.rfind("System error : ", 0) == 0) return refuse("cannot open: " + reason.substr(15));
    if (pipe && pipe_->Missed())
      return refuse("cannot be read from a pipe (" + reason + "); save it to a file first");
    return refuse("not an audio file that can be read (" + reason + ")");
  }
  file_ = file;
  // libsndfile reads a file cut short as far as it goes and notes the
  // length its header promised in its log. A WAV written where it could
  // not go back to its header (to a pipe) leaves its length at the
  // largest there is: it is read to its end, as a FLAC whose header gives
  // no length is.
  char log[4096] = {};
  sndfile->command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const bool openLength = std::strstr(log, "RIFF : 4294967295") || std::strstr(log, "data : 4294967295") ||
                          info.frames == SF_COUNT_MAX || (pipe && info.frames >= PipeLengthFrames);
  const char* data = std::strstr(log, "data :");
  if (data && std::strstr(data, "(should be ") && !openLength)
    return refuse("is cut short: its header promises more audio than it holds");
  if (info.channels < 1) return refuse("has no channels");
  if (info.samplerate < MinimumAudioRate || info.samplerate > MaximumAudioRate)
    return refuse("sample rate " + std::to_string(info.samplerate) + " Hz is out of range (8000..192000)");
  if (info.frames <= 0) return refuse("holds no audio");
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = openLength ? -1 : info.frames;
  seekable_ = !pipe;
  read_ = 0;
  // libFLAC, sent back to the start after a frame it could not decode,
  // may not read the file as it did the first time, nor may libmpg123
  // after it has resynchronised: a FLAC or an MPEG file is opened afresh
  // instead.
  const int type = info.format & SF_FORMAT_TYPEMASK;
  reopens_ = type == SF_FORMAT_FLAC || type == SF_FORMAT_MPEG;
  // Whole numbers scaled to full scale never leave it; floats and what a
  // lossy codec decodes may.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  // 16-bit samples are read as they are and scaled here (as libsndfile
  // scales them, by 1 / 32768), which is a good deal cheaper.
  shorts_ = subtype == SF_FORMAT_PCM_16 && channels_ == 1;
  if (shorts_) shortBlock_.assign(ShortBlock, 0);
  shortAt_ = shortHave_ = 0;
  clips_ = !(subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
             subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_ULAW ||
             subtype == SF_FORMAT_ALAW);
  path_ = path;
  interleaved_.assign(static_cast<size_t>(1024) * static_cast<size_t>(channels_), 0.0f);
  return true;
}

namespace {

// A file of float samples may hold anything: beyond full scale is clipped,
// NaN and infinity read as silence. Most blocks hold nothing of the kind,
// and are only looked at.
void KeepWithinFullScale(float* samples, size_t count) {
  // A magnitude above 1 (infinity and NaN among them) has its bits, as a
  // number, above those of 1.
  constexpr uint32_t One = 0x3f800000, Magnitude = 0x7fffffff;
  uint32_t outside = 0;
  for (size_t i = 0; i < count; i++) outside |= (One - (std::bit_cast<uint32_t>(samples[i]) & Magnitude)) >> 31;
  if (!outside) return;
  for (size_t i = 0; i < count; i++) {
    float x = samples[i];
    samples[i] = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
  }
}

}  // namespace

int AudioFileReader::Read(float* out, int count) {
  if (!file_) return 0;
  int done = 0;
  if (shorts_) {
    constexpr float Scale = 1.0f / 32768;
    while (done < count) {
      if (shortAt_ == shortHave_) {
        sf_count_t got = sndfile_->readShort(static_cast<SNDFILE*>(file_), shortBlock_.data(), ShortBlock);
        if (got <= 0) break;
        shortAt_ = 0;
        shortHave_ = static_cast<int>(got);
      }
      const int n = std::min(count - done, shortHave_ - shortAt_);
      const int16_t* in = shortBlock_.data() + shortAt_;
      float* to = out + done;
      int i = 0;
      for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; j++) to[i + j] = static_cast<float>(in[i + j]) * Scale;
      for (; i < n; i++) to[i] = static_cast<float>(in[i]) * Scale;
      shortAt_ += n;
      done += n;
    }
    read_ += done;
    return done;
  }
  if (channels_ == 1) {
    // One channel is read straight into out.
    while (done < count) {
      sf_count_t got = sndfile_->readFloat(static_cast<SNDFILE*>(file_), out + done, count - done);
      if (got <= 0) break;
      if (clips_) KeepWithinFullScale(out + done, static_cast<size_t>(got));
      done += static_cast<int>(got);
    }
    read_ += done;
    return done;
  }
  while (done < count) {
    int want = count - done < 1024 ? count - done : 1024;
    sf_count_t got = sndfile_->readFloat(static_cast<SNDFILE*>(file_), interleaved_.data(), want);
    if (got <= 0) break;
    if (clips_) KeepWithinFullScale(interleaved_.data(), static_cast<size_t>(got) * static_cast<size_t>(channels_));
    PickAudioChannel(interleaved_.data(), static_cast<int>(got), channels_, channel_, out + done);
    done += static_cast<int>(got);
  }
  read_ += done;
  return done;
}

bool AudioFileReader::Rewind() {
  if (!file_ || !seekable_) return false;
  if (reopens_) {
    SF_INFO info{};
    SNDFILE* again = sndfile_->open(path_.c_str(), SFM_READ, &info);
    if (!again) return false;
    if (info.samplerate != rate_ || info.channels != channels_) {
      sndfile_->close(again);
      return false;
    }
    sndfile_->close(static_cast<SNDFILE*>(file_));
    file_ = again;
  } else if (sndfile_->seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) != 0) {
    return false;
  }
  shortAt_ = shortHave_ = 0;
  read_ = 0;
  return true;
}

// A failure of the system's, worded as libsndfile words its own.
static std::string SystemFailure(int error) {
  return std::string("cannot be written (System error : ") + std::strerror(error) + ".)";
}

bool WriteAudioFile(const std::string& path, int rate, bool raw, const std::function<int(float*, int)>& source,
                    std::string& error, int channels) {
  auto refuse = [&](const std::string& reason) {
    error = ShownName(path) + ": " + reason;
    return false;
  };
  std::string unloadable;
  const SndfileLibrary* sndfile = Sndfile(unloadable);
  if (!sndfile) return refuse("cannot be written: " + unloadable);
  // A plain file or a new name only, looked at before anything is opened
  // and again once it is: opening a FIFO for writing waits for a reader,
  // a device is not ours to write on.
  struct stat status;
  bool created = false;
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode))
      return refuse(std::string("is ") + FileKind(status.st_mode) + ", not a plain file; nothing was written");
  } else if (errno == ENOENT) {
    created = true;
  } else {
    return refuse(SystemFailure(errno));
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return refuse(SystemFailure(errno));
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return refuse(std::string("is ") + FileKind(status.st_mode) + ", not a plain file; nothing was written");
  }
  if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    int reason = errno;
    close(fd);
    if (created) unlink(path.c_str());
    return refuse(SystemFailure(reason));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = raw ? (SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sndfile->openFd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    if (created) unlink(path.c_str());
    return refuse(std::string("cannot be written (") + sndfile->strError(nullptr) + ")");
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
