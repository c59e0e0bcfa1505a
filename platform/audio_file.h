// Audio files through libsndfile (WAV, FLAC, OGG and the rest it reads),
// loaded when the first file is opened: read a block at a time as mono (one
// channel, or all of them mixed), and written whole from a source of
// blocks, so a file of any length takes fixed memory. Without libsndfile no
// file opens, and the error says why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct SndfileLibrary;
class PipeStream;

// Which channel of a source with more than one is heard: the left (the
// first), the right (the second), or the mean of all. A mono source is
// heard as it is, whichever is chosen. Channels in antiphase cancel in the
// mix.
enum class AudioChannel { Mix, Left, Right };
// "left", "right" or "mix"; false for anything else.
bool ParseAudioChannel(const std::string& text, AudioChannel& channel);
// Picks the channel from count interleaved frames of channels samples into
// out (which may be in itself). Allocates nothing.
void PickAudioChannel(const float* interleaved, int count, int channels, AudioChannel channel, float* out);

constexpr int MinimumAudioRate = 8000;
constexpr int MaximumAudioRate = 192000;

class AudioFileReader {
 public:
  AudioFileReader();
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Opens path and checks it: an audio file libsndfile reads, not empty,
  // not cut short, at 8000..192000 frames a second; channel is what Read
  // gives of it. A FIFO (a pipe, such as /dev/stdin fed by one) opens too
  // when pipes is true, read as a stream that cannot rewind. On failure
  // returns false with error as "PATH: reason".
  bool Open(const std::string& path, std::string& error, AudioChannel channel = AudioChannel::Mix,
            bool pipes = false);
  // Up to count frames of the channel (full scale +-1) into out; returns
  // how many, 0 at the end. Allocates nothing. The end is where the file
  // really ends, whatever its header said of its length.
  int Read(float* out, int count);
  // Back to the first frame. Returns false when the file cannot seek (a
  // pipe), or is no longer the file it was.
  bool Rewind();
  int Rate() const { return rate_; }
  // The frames the header gives as the file's length, -1 when it leaves
  // the length open (a file written to a pipe). Only a claim: a header
  // may promise more than the file holds, so read to the end instead.
  int64_t Frames() const { return frames_; }
  // False for a pipe: it is read once, from its start to its end.
  bool Seekable() const { return seekable_; }
  // The frames Read has given since the file was opened or rewound.
  int64_t FramesRead() const { return read_; }
  int Channels() const { return channels_; }
  void Close();

 private:
  void* file_ = nullptr;  // SNDFILE
  const SndfileLibrary* sndfile_ = nullptr;  // its functions, while file_ is open
  int rate_ = 0, channels_ = 0;
  AudioChannel channel_ = AudioChannel::Mix;
  int64_t frames_ = 0, read_ = 0;
  bool seekable_ = false, reopens_ = false;
  bool clips_ = true;  // the samples may leave full scale, and are kept within it
  bool shorts_ = false;  // one channel of 16-bit samples, read as such
  // Those samples are read ShortBlock at a time (a read of 64 KB costs
  // the system about what one of 8 KB does), and handed out from here.
  static constexpr int ShortBlock = 32768;
  std::vector<int16_t> shortBlock_;
  int shortAt_ = 0, shortHave_ = 0;
  std::string path_;
  std::vector<float> interleaved_;
  std::unique_ptr<PipeStream> pipe_;  // what file_ reads, when it is a pipe
};

// Writes a 16-bit WAV file (raw 16-bit little-endian samples with no
// header when raw is true) of audio at rate with channels channels; source
// fills a block of interleaved samples (count, a whole number of frames)
// and returns how many samples it gave, 0 at the end. On failure returns
// false with error as "PATH: reason". Only a plain file or a new name is
// written: anything else is refused before it is opened.
bool WriteAudioFile(const std::string& path, int rate, bool raw, const std::function<int(float*, int)>& source,
                    std::string& error, int channels = 1);

}  // namespace platform
