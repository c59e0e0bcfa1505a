// Fuzz target for the audio file reader: the input bytes are the file.
// Whatever they hold, the reader opens the file or refuses it with a
// message naming it; an opened file is at a rate in range and holds
// frames, or leaves its length open; each read gives no more than was
// asked, samples within full scale (no NaN or infinity), and no more
// frames in all than the file said when it said; the reading ends, at the
// file's real end when its header claims more; read again after Rewind it
// gives the same samples. The same bytes through a pipe are read as a
// stream, with the same checks, and cannot be rewound; when both open and
// the bytes fit in what a pipe keeps for its header, they read alike.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_file.h"

namespace {

std::string Path() {
  static std::string path = [] {
    char pattern[] = "/tmp/tonekey-audio-fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

// Reads the whole file in blocks of varying size; checks each sample.
std::vector<float> ReadAll(platform::AudioFileReader& reader) {
  std::vector<float> all, block(1500);
  for (int size = 1;; size = size * 7 % 1499 + 1) {
    int n = reader.Read(block.data(), size);
    if (n < 0 || n > size) std::abort();
    if (n == 0) break;
    for (int i = 0; i < n; i++)
      if (!std::isfinite(block[static_cast<size_t>(i)]) || std::fabs(block[static_cast<size_t>(i)]) > 1) std::abort();
    all.insert(all.end(), block.begin(), block.begin() + n);
    if (reader.Frames() >= 0 && static_cast<int64_t>(all.size()) > reader.Frames()) std::abort();
  }
  return all;
}

// The checks of an opened reader, then its samples.
std::vector<float> CheckedSamples(platform::AudioFileReader& reader) {
  if (reader.Rate() < platform::MinimumAudioRate || reader.Rate() > platform::MaximumAudioRate) std::abort();
  if (reader.Frames() == 0 || reader.Frames() < -1) std::abort();
  return ReadAll(reader);
}

// data through a pipe, written by a thread of its own while it is read;
// false when the reader refuses it.
bool ThroughPipe(const uint8_t* data, size_t size, std::vector<float>& samples) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  std::thread writer([&] {
    for (size_t at = 0; at < size;) {
      ssize_t n = write(ends[1], data + at, size - at);
      if (n <= 0) break;  // the reader stopped early
      at += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  bool opened;
  {
    platform::AudioFileReader reader;
    std::string error;
    opened = reader.Open(path, error, platform::AudioChannel::Mix, true);
    if (!opened) {
      if (error.rfind(path + ": ", 0) != 0 || error.size() <= path.size() + 2) std::abort();
    } else {
      if (reader.Seekable()) std::abort();
      samples = CheckedSamples(reader);
      if (reader.Rewind()) std::abort();
    }
  }
  close(ends[0]);
  writer.join();
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<float> piped;
  const bool pipeOpened = ThroughPipe(data, size, piped);
  const std::string path = Path();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  platform::AudioFileReader reader;
  std::string error;
  if (!reader.Open(path, error)) {
    if (error.rfind(path + ": ", 0) != 0 || error.size() <= path.size() + 2) std::abort();
    return 0;
  }
  if (!reader.Seekable()) std::abort();
  std::vector<float> first = CheckedSamples(reader);
  if (pipeOpened && size <= 64 * 1024 && piped != first) std::abort();
  if (reader.Rewind()) {
    std::vector<float> second = ReadAll(reader);
    if (second.size() != first.size()) std::abort();
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] != second[i]) std::abort();
  }
  return 0;
}
