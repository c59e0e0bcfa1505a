// Decoder throughput: seconds of recording that `tonekey decode` gets
// through per second of CPU time (goal: at least 1000), beside libcw's
// receiver fed the same recording's marks and spaces.
//
// Each run decodes the recording file with the station's receive chain in
// simulated time (parse and decode), then with libcw: the same file parsed,
// each mark's start and end given to cw_rec_mark_begin / cw_rec_mark_end as
// timestamps, and each space polled once at its end with
// cw_rec_poll_character (adaptive speed, starting at 20 WPM); marks it
// cannot make a character of count as '*' and the receiver starts afresh.
// The best of five runs counts for each.
//
// Usage: decoder_throughput [MINUTES]   (default 30 minutes of recording)
#include <libcw2.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "platform/cw_generator.h"
#include "platform/recording.h"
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

// libcw's copy of the recording in path: letters, and a blank for a space
// it takes as a word space. False with error when the file does not parse.
bool DecodeWithLibcw(const std::string& path, std::string& copy, std::string& error) {
  platform::Recording recording;
  if (!platform::Recording::ParseFile(path, recording, error)) return false;
  cw_rec_t* rec = cw_rec_new();
  if (!rec) {
    error = "cw_rec_new failed";
    return false;
  }
  cw_rec_set_speed(rec, 20);
  cw_rec_enable_adaptive_mode(rec);
  copy.clear();
  int64_t now = 0;
  bool inMark = false;
  auto poll = [&](int64_t at) {
    timeval t = At(at);
    char c = 0;
    bool endOfWord = false, isError = false;
    errno = 0;
    if (cw_rec_poll_character(rec, &t, &c, &endOfWord, &isError) == CW_SUCCESS) {
      copy += isError ? '*' : c;
      if (endOfWord) copy += ' ';
      cw_rec_reset_state(rec);
    } else if (errno == ENOENT) {
      copy += '*';  // marks that make no character it knows
      cw_rec_reset_state(rec);
    }
  };
  for (const platform::Segment& s : recording.Segments()) {
    if (s.tone != inMark) {
      timeval t = At(now);
      if (s.tone) {
        poll(now);
        if (cw_rec_mark_begin(rec, &t) != CW_SUCCESS) {
          cw_rec_reset_state(rec);  // a character it gave up on
          cw_rec_mark_begin(rec, &t);
        }
      } else {
        cw_rec_mark_end(rec, &t);
      }
      inMark = s.tone;
    }
    now += s.nanoseconds;
  }
  if (inMark) {
    timeval t = At(now);
    cw_rec_mark_end(rec, &t);
  }
  poll(now + 5000000000);  // the line silent for 5 s after the end
  cw_rec_delete(&rec);
  return true;
}

}  // namespace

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
  std::string copy, peerCopy, error;
  DecodeOptions options;
  double best = 0, peerBest = 0;
  std::printf("recording: %.0f s (%llu ticks, %zu segments)\n", recorded,
              static_cast<unsigned long long>(recording.LengthTicks()), recording.Segments().size());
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
    best = std::max(best, recorded / used);
    peerBest = std::max(peerBest, recorded / peerUsed);
    std::printf("run %d: station %.3f s CPU (parse and decode), %.0f x real time, %zu characters of copy; "
                "libcw %.3f s CPU, %.0f x real time, %zu characters\n",
                run, used, recorded / used, copy.size(), peerUsed, recorded / peerUsed, peerCopy.size());
  }
  std::remove(path);
  std::printf("copy starts, station: %.70s\n", Cp437ToUtf8(NormalizeCopy(copy)).c_str());
  std::printf("copy starts, libcw:   %.70s\n", peerCopy.c_str());
  std::printf("best: %.0f seconds of recording per CPU second (goal >= 1000): %s; libcw's receiver %.0f\n", best,
              best >= 1000 ? "met" : "NOT met", peerBest);
  bench::Summary("decoder_speed", best, "peer", peerBest, "recording-s/CPU-s");
  return best >= 1000 ? 0 : 1;
}
