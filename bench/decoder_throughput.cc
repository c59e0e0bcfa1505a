// Decoder throughput: seconds of recording that `tonekey decode` gets
// through per second of CPU time. Goal: at least 1000.
//
// Usage: decoder_throughput [MINUTES]   (default 30 minutes of recording)
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cw_generator.h"
#include "platform/recording.h"
#include "station/offline.h"

static double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  double minutes = argc > 1 ? std::atof(argv[1]) : 30;
  if (!(minutes > 0)) minutes = 30;

  // Back-to-back copies of the demo contact, which changes speed from over
  // to over, so the synchro works all the way through.
  platform::Recording one = platform::MakeDemoRecording();
  platform::Recording recording;
  while (recording.LengthNanoseconds() < static_cast<int64_t>(minutes * 60e9))
    for (const platform::Segment& s : one.Segments()) recording.Add(s.tone, s.nanoseconds);

  char path[] = "/tmp/tonekey_throughput_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);
  std::ofstream(path) << recording.ToText();

  double recorded = static_cast<double>(recording.LengthNanoseconds()) / 1e9;
  std::string copy, error;
  DecodeOptions options;
  double best = 0;
  std::printf("recording: %.0f s (%llu ticks)\n", recorded, static_cast<unsigned long long>(recording.LengthTicks()));
  for (int run = 1; run <= 5; run++) {
    double start = CpuSeconds();
    if (!DecodeRecordingFile(path, options, copy, nullptr, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    double used = CpuSeconds() - start;
    double ratio = recorded / used;
    if (ratio > best) best = ratio;
    std::printf("run %d: %.3f s CPU (parse and decode), %.0f x real time, %zu characters of copy\n", run, used, ratio,
                copy.size());
  }
  std::remove(path);
  std::printf("best: %.0f seconds of recording per CPU second (goal >= 1000): %s\n", best,
              best >= 1000 ? "met" : "NOT met");
  return best >= 1000 ? 0 : 1;
}
