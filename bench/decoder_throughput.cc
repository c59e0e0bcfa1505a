// Decoder throughput: seconds of recording that `tonekey decode` gets
// through per second of CPU time (goal: at least as many as libcw's
// receiver fed the same recording's marks and spaces, in the same run);
// and the parse alone beside reading the file alone.
//
// Each run decodes the recording file with the station's receive chain in
// simulated time (parse and decode), then with libcw: the same file parsed
// by the same reader, each mark's start and end given to cw_rec_mark_begin
// / cw_rec_mark_end as timestamps as the segments come, and each space
// polled once at its end with cw_rec_poll_character (adaptive speed,
// starting at 20 WPM); marks it cannot make a character of count as '*' and
// the receiver starts afresh. Then the file is parsed into segments that
// are only counted, and, as the floor of that, read in the same 64 KiB
// pieces and nothing else. The best of five runs counts for each.
//
// Usage: decoder_throughput [MINUTES]   (default 30 minutes of recording)
#include <fcntl.h>
#include <libcw2.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace {

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

timeval At(int64_t nanoseconds) {
  // libcw's clock starts at an arbitrary second; the recording's starts at 0.
  int64_t us = nanoseconds / 1000 + 1000000;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

// libcw's receiver, handed the edges of the segments as they are read.
class LibcwReceiver final : public sim::SegmentSink {
 public:
  LibcwReceiver(cw_rec_t* rec, std::string& copy) : rec_(rec), copy_(copy) {}
  void Add(bool tone, int64_t nanoseconds) override {
    if (tone != inMark_) {
      timeval t = At(now_);
      if (tone) {
        Poll(now_);
        if (cw_rec_mark_begin(rec_, &t) != CW_SUCCESS) {
          cw_rec_reset_state(rec_);  // a character it gave up on
          cw_rec_mark_begin(rec_, &t);
        }
      } else {
        cw_rec_mark_end(rec_, &t);
      }
      inMark_ = tone;
    }
    now_ += nanoseconds;
  }
  void End() {
    if (inMark_) {
      timeval t = At(now_);
      cw_rec_mark_end(rec_, &t);
    }
    Poll(now_ + 5000000000);  // the line silent for 5 s after the end
  }

 private:
  void Poll(int64_t at) {
    timeval t = At(at);
    char c = 0;
    bool endOfWord = false, isError = false;
    errno = 0;
    if (cw_rec_poll_character(rec_, &t, &c, &endOfWord, &isError) == CW_SUCCESS) {
      copy_ += isError ? '*' : c;
      if (endOfWord) copy_ += ' ';
      cw_rec_reset_state(rec_);
    } else if (errno == ENOENT) {
      copy_ += '*';  // marks that make no character it knows
      cw_rec_reset_state(rec_);
    }
  }
  cw_rec_t* rec_;
  std::string& copy_;
  int64_t now_ = 0;
  bool inMark_ = false;
};

// libcw's copy of the recording in path: letters, and a blank for a space
// it takes as a word space. False with error when the file does not parse.
bool DecodeWithLibcw(const std::string& path, std::string& copy, std::string& error) {
  cw_rec_t* rec = cw_rec_new();
  if (!rec) {
    error = "cw_rec_new failed";
    return false;
  }
  cw_rec_set_speed(rec, 20);
  cw_rec_enable_adaptive_mode(rec);
  copy.clear();
  LibcwReceiver receiver(rec, copy);
  bool read = sim::ReadRecordingFile(path, receiver, error);
  if (read) receiver.End();
  cw_rec_delete(&rec);
  return read;
}

// Segments counted, and nothing else done with them.
class SegmentCounter final : public sim::SegmentSink {
 public:
  void Add(bool, int64_t) override { count++; }
  long long count = 0;
};

// The file read in the reader's pieces; its length, or -1.
long long ReadAlone(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  static char piece[65536];
  long long total = 0;
  for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) total += n;
  close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = argc > 1 ? std::atof(argv[1]) : 30;
  if (!(minutes > 0)) minutes = 30;

  // Back-to-back copies of the demo contact, which changes speed from over
  // to over, so the synchro works all the way through.
  sim::Recording one = sim::MakeDemoRecording();
  sim::Recording recording;
  while (recording.LengthNanoseconds() < static_cast<int64_t>(minutes * 60e9))
    for (const sim::Segment& s : one.Segments()) recording.Add(s.tone, s.nanoseconds);

  char path[] = "/tmp/tonekey_throughput_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);
  std::ofstream(path) << recording.ToText();

  double recorded = static_cast<double>(recording.LengthNanoseconds()) / 1e9;
  std::string copy, peerCopy, error;
  DecodeOptions options;
  double best = 0, peerBest = 0, parseBest = 0, readBest = 0;
  long long bytes = ReadAlone(path);
  std::printf("recording: %.0f s (%llu ticks, %zu segments, %lld bytes)\n", recorded,
              static_cast<unsigned long long>(recording.LengthTicks()), recording.SegmentCount(), bytes);
  for (int run = 1; run <= 5; run++) {
    double start = CpuSeconds();
    if (!DecodeRecordingFile(path, options, copy, nullptr, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    double used = CpuSeconds() - start;
    start = CpuSeconds();
    if (!DecodeWithLibcw(path, peerCopy, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    double peerUsed = CpuSeconds() - start;
    // The parse alone and its floor: a few times over each, as they are short.
    constexpr int Repeats = 10;
    SegmentCounter counter;
    start = CpuSeconds();
    for (int i = 0; i < Repeats; i++)
      if (!sim::ReadRecordingFile(path, counter, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    double parseUsed = (CpuSeconds() - start) / Repeats;
    start = CpuSeconds();
    for (int i = 0; i < Repeats; i++)
      if (ReadAlone(path) != bytes) return 1;
    double readUsed = (CpuSeconds() - start) / Repeats;
    best = std::max(best, recorded / used);
    peerBest = std::max(peerBest, recorded / peerUsed);
    parseBest = std::max(parseBest, static_cast<double>(bytes) / 1e6 / parseUsed);
    readBest = std::max(readBest, static_cast<double>(bytes) / 1e6 / readUsed);
    std::printf("run %d: station %.4f s CPU (parse and decode), %.0f x real time, %zu characters of copy; "
                "libcw %.4f s CPU (parse and receive), %.0f x real time, %zu characters; "
                "parse alone %.5f s (%.0f MB/s), reading alone %.5f s (%.0f MB/s)\n",
                run, used, recorded / used, copy.size(), peerUsed, recorded / peerUsed, peerCopy.size(), parseUsed,
                static_cast<double>(bytes) / 1e6 / parseUsed, readUsed, static_cast<double>(bytes) / 1e6 / readUsed);
  }
  std::remove(path);
  std::printf("copy starts, station: %.70s\n", Cp437ToUtf8(NormalizeCopy(copy)).c_str());
  std::printf("copy starts, libcw:   %.70s\n", peerCopy.c_str());
  bool met = best >= peerBest;
  std::printf("best: %.0f seconds of recording per CPU second; libcw's receiver %.0f (goal: at least libcw's): %s\n",
              best, peerBest, met ? "met" : "NOT met");
  std::printf("parse alone: %.0f MB/s; reading the file alone %.0f MB/s\n", parseBest, readBest);
  bench::Summary("decoder_speed", best, "peer", peerBest, "recording-s/CPU-s");
  bench::Summary("decoder_parse", parseBest, "floor", readBest, "MB/s");
  return met ? 0 : 1;
}
