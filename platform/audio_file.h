// Audio files through libsndfile (WAV, FLAC, OGG and the rest it reads),
// loaded when the first file is opened: read a block at a time as mono (the
// first channel), and written whole from a source of blocks, so a file of
// any length takes fixed memory. Without libsndfile no file opens, and the
// error says why.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct SndfileLibrary;

constexpr int MinimumAudioRate = 8000;
constexpr int MaximumAudioRate = 192000;

class AudioFileReader {
 public:
  AudioFileReader() = default;
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Opens path and checks it: an audio file libsndfile reads, not empty,
  // not cut short, at 8000..192000 frames a second. On failure returns
  // false with error as "PATH: reason".
  bool Open(const std::string& path, std::string& error);
  // Up to count frames of the first channel (full scale +-1) into out;
  // returns how many, 0 at the end. Allocates nothing.
  int Read(float* out, int count);
  // Back to the first frame. Returns false when the file cannot seek.
  bool Rewind();
  int Rate() const { return rate_; }
  int64_t Frames() const { return frames_; }
  void Close();

 private:
  void* file_ = nullptr;  // SNDFILE
  const SndfileLibrary* sndfile_ = nullptr;  // its functions, while file_ is open
  int rate_ = 0, channels_ = 0;
  int64_t frames_ = 0;
  std::vector<float> interleaved_;
};

// Writes a 16-bit WAV file (raw 16-bit little-endian samples with no
// header when raw is true) of mono audio at rate; source fills a block and
// returns how many samples it gave, 0 at the end. On failure returns false
// with error as "PATH: reason".
bool WriteAudioFile(const std::string& path, int rate, bool raw, const std::function<int(float*, int)>& source,
                    std::string& error);

}  // namespace platform
