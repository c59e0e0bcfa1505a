// Reading an audio file in pieces of any size gives the same samples, also
// after a rewind from the middle (the 16-bit samples are read ahead in
// large blocks).
#include "platform/audio_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(AudioFileReader, PiecesOfAnySizeAndARewindReadAlike) {
  const std::string path = "/tmp/tonekey-audio-file-" + std::to_string(getpid()) + ".wav";
  // Several read-ahead blocks and a part of one, each sample its own.
  const int frames = 100003;
  int made = 0;
  std::string error;
  ASSERT_TRUE(platform::WriteAudioFile(path, 8000, false,
                                       [&](float* out, int count) {
                                         int n = std::min(count, frames - made);
                                         for (int i = 0; i < n; i++, made++)
                                           out[i] = static_cast<float>((made * 7919) % 65536 - 32768) / 32768;
                                         return n;
                                       },
                                       error))
      << error;
  platform::AudioFileReader reader;
  ASSERT_TRUE(reader.Open(path, error)) << error;
  std::vector<float> block(50000);
  auto readAll = [&](const std::vector<int>& sizes) {
    std::vector<float> got;
    // Bounded, so that a reader that never ends fails rather than hangs.
    for (size_t i = 0; got.size() <= 2 * static_cast<size_t>(frames); i++) {
      int n = reader.Read(block.data(), sizes[i % sizes.size()]);
      if (n == 0) break;
      got.insert(got.end(), block.begin(), block.begin() + n);
    }
    return got;
  };
  const std::vector<float> whole = readAll({1000});
  ASSERT_EQ(whole.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; i++)
    ASSERT_EQ(whole[static_cast<size_t>(i)], static_cast<float>((i * 7919) % 65536 - 32768) / 32768) << i;
  for (const std::vector<int>& sizes : {std::vector<int>{1, 4095, 40000, 7}, std::vector<int>{32768}}) {
    ASSERT_TRUE(reader.Rewind());
    EXPECT_EQ(readAll(sizes), whole);
  }
  // Back to the start from the middle of a block read ahead.
  ASSERT_TRUE(reader.Rewind());
  ASSERT_EQ(reader.Read(block.data(), 12345), 12345);
  ASSERT_TRUE(reader.Rewind());
  EXPECT_EQ(reader.FramesRead(), 0);
  EXPECT_EQ(readAll({3000}), whole);
  unlink(path.c_str());
}

}  // namespace
