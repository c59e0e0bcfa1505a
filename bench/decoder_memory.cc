// Decoder memory: how much the peak resident memory of `tonekey decode`
// grows on a large recording, per segment of it (goal: at most 16 bytes a
// segment: the segments are held, nothing per tick, the file read once),
// beside the floor of a program that only reads the same file whole into
// memory, as any parser that keeps the text must.
//
// Each is measured in a child process of its own, as the growth of its
// peak resident memory over what it had at the start.
//
// Usage: decoder_memory [MIB]   (default 63 MiB of "+1 -1" segments, the
// most segments a file of that size holds)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench.h"
#include "station/offline.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs work in a child; the growth of the child's peak resident memory in
// kB, or -1 when the work failed.
template <typename Work>
long PeakGrowth(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    long before = PeakKilobytes();
    long grown = work() ? PeakKilobytes() - before : -1;
    ssize_t ignored = write(fds[1], &grown, sizeof grown);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  long grown = -1;
  if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return grown;
}

}  // namespace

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
  constexpr int PairsInABlock = 10923;
  std::string block;
  for (int i = 0; i < PairsInABlock; i++) block += "+1\n-1\n";
  long long segments = 0, bytes = 0;
  while (bytes + static_cast<long long>(block.size()) <= mebibytes << 20) {
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      std::perror("write");
      return 1;
    }
    bytes += static_cast<long long>(block.size());
    segments += 2 * PairsInABlock;
  }
  close(fd);

  long station = PeakGrowth([&] {
    std::string copy, error;
    DecodeOptions options;
    if (DecodeRecordingFile(path, options, copy, nullptr, error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  });
  long floor = PeakGrowth([&] {
    int in = open(path, O_RDONLY);
    if (in < 0) return false;
    std::string text(static_cast<size_t>(bytes), '\0');
    ssize_t n = read(in, text.data(), text.size());
    close(in);
    return n == static_cast<ssize_t>(text.size());
  });
  std::remove(path);
  if (station < 0 || floor < 0) return 1;
  double perSegment = static_cast<double>(station) * 1024.0 / static_cast<double>(segments);
  double floorPerSegment = static_cast<double>(floor) * 1024.0 / static_cast<double>(segments);
  std::printf("recording: %ld MiB, %lld segments; decode grew by %ld kB, reading the file whole by %ld kB\n",
              mebibytes, segments, station, floor);
  std::printf("%.1f bytes a segment (goal <= 16): %s; the file read whole %.1f\n", perSegment,
              perSegment <= 16 ? "met" : "NOT met", floorPerSegment);
  bench::Summary("decoder_memory", perSegment, "floor", floorPerSegment, "bytes/segment");
  return perSegment <= 16 ? 0 : 1;
}
