// Speed of decode --audio: seconds of audio decoded per CPU second
// (goal: at least 500) at 8 and 48 kHz, the pitch searched for as decode
// does without --pitch (which reads ahead until the pitch is found, plus
// 3 s, and decodes from the start). The floor, in the same run, reads the same file through libsndfile alone, a block at a
// time (platform/audio_file.h), which every decode must do. Best of 3 in a
// run for each.
//
// The audio is two minutes of make-recording audio: 20 WPM at +6 dB.
//
// The tone detector alone, apart from the station's ticks: the same two
// minutes at 22050 Hz, searching the pitch, taken from memory in calls of
// 4096 samples, beside reading the file (the floor, as above); best of 3.
//
// The detector's spectrum, a 2048-point real transform (audio/real_fft.h),
// beside FFTW's (the peer: single precision, planned with FFTW_ESTIMATE as
// the detector did before it had its own), each with its input copied in
// and every bin out: microseconds a transform, best of 3 rounds of 20000.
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

#include <fftw3.h>

#include "audio/cw_audio.h"
#include "audio/real_fft.h"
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
  double readAlone22k = 0;
  for (int rate : {8000, 48000, 22050}) {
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
      if (rate == 22050) best = 1;  // only read: the detector is timed below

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
    if (rate == 22050) {
      readAlone22k = bestFloor;
      continue;
    }
    double speed = audioSeconds / best, floorSpeed = audioSeconds / bestFloor;
    std::printf("%d Hz, %.0f s of audio: decode %.3f CPU s (%.0f x real time), reading alone %.4f CPU s (%.0f x)%s\n",
                rate, audioSeconds, best, speed, bestFloor, floorSpeed, speed >= 500 ? "" : "  [goal >= 500: NOT met]");
    std::printf("  copy begins: %.60s\n", NormalizeCopy(copy).c_str());
    if (speed < 500) failures++;
    std::string key = "audio_speed_" + std::to_string(rate / 1000) + "k";
    bench::Summary(key.c_str(), speed, "floor", floorSpeed, "audio-s-per-CPU-s");
  }
  // The detector alone, on the samples held in memory.
  {
    const std::string path = directory + "/audio-22050.wav";
    platform::AudioFileReader reader;
    if (!reader.Open(path, error)) {
      std::fprintf(stderr, "audio_speed: %s\n", error.c_str());
      return 2;
    }
    std::vector<float> samples, block(4096);
    while (int n = reader.Read(block.data(), 4096)) samples.insert(samples.end(), block.begin(), block.begin() + n);
    double best = 1e9;
    int pitch = 0;
    for (int run = 0; run < 3; run++) {
      audio::ToneDetector detector;
      if (!detector.Start(22050, 0, error)) {
        std::fprintf(stderr, "audio_speed: %s\n", error.c_str());
        return 2;
      }
      const double from = CpuSeconds();
      for (size_t at = 0; at < samples.size(); at += 4096)
        detector.Process(samples.data() + at, static_cast<int>(std::min<size_t>(4096, samples.size() - at)));
      best = std::min(best, CpuSeconds() - from);
      pitch = detector.PitchHz();
    }
    const double speed = audioSeconds / best, floorSpeed = audioSeconds / readAlone22k;
    std::printf("tone detector alone, 22050 Hz, %.0f s of audio: %.4f CPU s (%.0f x real time, pitch %d Hz), "
                "reading alone %.4f CPU s (%.0f x)\n",
                audioSeconds, best, speed, pitch, readAlone22k, floorSpeed);
    bench::Summary("audio_detector_22k", speed, "floor", floorSpeed, "audio-s-per-CPU-s");
  }
  // The spectrum's transform beside FFTW's, on the same windowed noise.
  {
    constexpr int Size = 2048;
    std::vector<float> input(Size);
    uint32_t state = 1;
    for (int i = 0; i < Size; i++) {
      state = state * 1664525u + 1013904223u;
      input[static_cast<size_t>(i)] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    audio::RealFft own(Size);
    float* in = fftwf_alloc_real(Size);
    fftwf_complex* out = fftwf_alloc_complex(Size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(Size, in, out, FFTW_ESTIMATE);
    std::copy(input.begin(), input.end(), in);
    float re[Size / 2 + 1], im[Size / 2 + 1];
    auto microseconds = [&](auto&& transform) {
      double best = 1e9;
      for (int round = 0; round < 3; round++) {
        const int64_t from = bench::NowNanoseconds();
        for (int i = 0; i < 20000; i++) transform();
        best = std::min(best, static_cast<double>(bench::NowNanoseconds() - from) / 20000 / 1e3);
      }
      return best;
    };
    const double ours = microseconds([&] {
      own.Take(input.data(), nullptr);
      own.Transform();
      own.Bins(0, Size / 2 + 1, re, im);
    });
    const double fftw = microseconds([&] {
      std::copy(input.begin(), input.end(), in);
      fftwf_execute(plan);
    });
    // Both give the same bins.
    double worst = 0, largest = 0;
    for (int k = 0; k <= Size / 2; k++) {
      worst = std::max(worst, std::hypot(double(re[k]) - out[k][0], double(im[k]) - out[k][1]));
      largest = std::max(largest, std::hypot(double(out[k][0]), double(out[k][1])));
    }
    std::printf("the spectrum's 2048-point transform: %.2f us, FFTW %.2f us (each with its input copied in); "
                "largest difference %.1e of the largest bin\n",
                ours, fftw, worst / largest);
    bench::Summary("audio_fft", ours, "peer", fftw, "us");
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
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
