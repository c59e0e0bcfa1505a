// Fuzz target for the audio file reader: the input bytes are the file.
// Whatever they hold, the reader opens the file or refuses it with a
// message naming it; an opened file is at a rate in range and holds
// frames, or leaves its length open; each read gives no more than was
// asked, samples within full scale (no NaN or infinity), and no more
// frames in all than the file said when it said; the reading ends, at the
// file's real end when its header claims more; read again after Rewind it
// gives the same samples.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  if (reader.Rate() < platform::MinimumAudioRate || reader.Rate() > platform::MaximumAudioRate) std::abort();
  if (reader.Frames() == 0 || reader.Frames() < -1 || !reader.Seekable()) std::abort();
  std::vector<float> first = ReadAll(reader);
  if (reader.Rewind()) {
    std::vector<float> second = ReadAll(reader);
    if (second.size() != first.size()) std::abort();
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] != second[i]) std::abort();
  }
  return 0;
}
