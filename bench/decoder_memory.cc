// Decoder memory: the peak resident memory of `tonekey decode` on a large
// recording, against the segments it holds. Goal: at most 16 bytes a
// segment above the program's own (the recording is held as segments,
// nothing is kept per tick, and the file is read once).
//
// Usage: decoder_memory [MIB]   (default 63 MiB of "+1 -1" segments, the
// most segments a file of that size holds)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "station/offline.h"

static long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int main(int argc, char** argv) {
  long mebibytes = argc > 1 ? std::atol(argv[1]) : 63;
  if (mebibytes <= 0 || mebibytes > 64) mebibytes = 63;

  char path[] = "/tmp/tonekey_memory_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  // Written a block at a time: the file is not held here.
  std::string block;
  for (int i = 0; i < 10923; i++) block += "+1\n-1\n";
  long long segments = 0;
  for (long long written = 0; written + static_cast<long long>(block.size()) <= mebibytes << 20;
       written += static_cast<long long>(block.size())) {
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      std::perror("write");
      return 1;
    }
    segments += 2 * 10923;
  }
  close(fd);

  long before = PeakKilobytes();
  std::string copy, error;
  DecodeOptions options;
  bool decoded = DecodeRecordingFile(path, options, copy, nullptr, error);
  long after = PeakKilobytes();
  std::remove(path);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  double perSegment = static_cast<double>(after - before) * 1024.0 / static_cast<double>(segments);
  std::printf("recording: %ld MiB, %lld segments; peak resident %ld kB before the decode, %ld kB after\n", mebibytes,
              segments, before, after);
  std::printf("%.1f bytes a segment (goal <= 16): %s\n", perSegment, perSegment <= 16 ? "met" : "NOT met");
  return perSegment <= 16 ? 0 : 1;
}
