// Speed of decode --audio: seconds of audio decoded per CPU second
// (goal: at least 500) at 8 and 48 kHz, the pitch searched for as decode
// does without --pitch (which reads ahead until the pitch is found, plus
// 3 s, and decodes from the start). The floor, in the same run, reads the same file through libsndfile alone, a block at a
// time (platform/audio_file.h), which every decode must do. Best of 3 in a
// run for each.
//
// The audio is two minutes of make-recording audio: 20 WPM at +6 dB.
//
// Also the tone detector's start at 44.1 kHz, whose rate is no whole
// multiple of any other the detector might work at, beside its start at
// 8 kHz: milliseconds a start, best of 3 rounds of 20.
//
//   audio_speed
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/cw_audio.h"
#include "audio/tone_detector.h"
#include "bench/bench.h"
#include "platform/audio_file.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tonekey-audio-speed-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("audio_speed: mkdtemp");
    return 2;
  }
  std::string directory = pattern;
  sim::Recording recording;
  sim::CwGenerator generator(5);
  sim::CwKeying keying;
  keying.wpm = 20;
  keying.variationPercent = 10;
  std::string error;
  generator.Silence(500, recording);
  while (recording.LengthNanoseconds() < 120 * int64_t{1000000000})
    generator.Key("CQ CQ DE QX2ABC QX2ABC K QY7XYZ DE QX2ABC GM UR RST 579 NAME TOM ", keying, recording, error);
  double audioSeconds = static_cast<double>(recording.LengthNanoseconds()) / 1e9;

  int failures = 0;
  for (int rate : {8000, 48000}) {
    audio::CwAudioOptions options;
    options.rate = rate;
    options.snrDb = 6;
    options.level = audio::LevelWithHeadroom(rate, 6);
    audio::CwAudio source(recording, options);
    std::string path = directory + "/audio-" + std::to_string(rate) + ".wav";
    if (!platform::WriteAudioFile(path, rate, false, [&](float* out, int n) { return source.Next(out, n); }, error)) {
      std::fprintf(stderr, "audio_speed: %s\n", error.c_str());
      return 2;
    }
    double best = 1e9, bestFloor = 1e9;
    std::string copy;
    for (int run = 0; run < 3; run++) {
      double from = CpuSeconds();
      if (!DecodeAudioFile(path, DecodeOptions{}, 0, copy, nullptr, error)) {
        std::fprintf(stderr, "audio_speed: %s\n", error.c_str());
        return 2;
      }
      best = std::min(best, CpuSeconds() - from);

      from = CpuSeconds();
      platform::AudioFileReader reader;
      if (!reader.Open(path, error)) {
        std::fprintf(stderr, "audio_speed: %s\n", error.c_str());
        return 2;
      }
      std::vector<float> block(4096);
      double sum = 0;
      while (int n = reader.Read(block.data(), 4096)) sum += block[static_cast<size_t>(n - 1)];
      bestFloor = std::min(bestFloor, CpuSeconds() - from);
      if (sum == 12345) std::printf(" ");  // keeps the reading
    }
    double speed = audioSeconds / best, floorSpeed = audioSeconds / bestFloor;
    std::printf("%d Hz, %.0f s of audio: decode %.3f CPU s (%.0f x real time), reading alone %.4f CPU s (%.0f x)%s\n",
                rate, audioSeconds, best, speed, bestFloor, floorSpeed, speed >= 500 ? "" : "  [goal >= 500: NOT met]");
    std::printf("  copy begins: %.60s\n", NormalizeCopy(copy).c_str());
    if (speed < 500) failures++;
    std::string key = "audio_speed_" + std::to_string(rate / 1000) + "k";
    bench::Summary(key.c_str(), speed, "floor", floorSpeed, "audio-s-per-CPU-s");
  }
  // Starting the detector.
  auto startMs = [](int rate) {
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
      int64_t from = bench::NowNanoseconds();
      for (int i = 0; i < 20; i++) {
        audio::ToneDetector detector;
        std::string why;
        if (!detector.Start(rate, 0, why)) return -1.0;
      }
      best = std::min(best, static_cast<double>(bench::NowNanoseconds() - from) / 20 / 1e6);
    }
    return best;
  };
  double start44 = startMs(44100), start8 = startMs(8000);
  std::printf("detector start: %.3f ms at 44.1 kHz, %.3f ms at 8 kHz\n", start44, start8);
  bench::Summary("audio_start_44k", start44, "floor", start8, "ms");

  std::string command = "rm -rf '" + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "audio_speed: could not remove %s\n", directory.c_str());
  return failures == 0 ? 0 : 1;
}
