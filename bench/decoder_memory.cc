// Decoder memory: the peak resident memory of `tonekey decode` on
// recordings of 1, 10, 100 and 1000 minutes (goal: under 12 MB at 1000
// minutes, and flat with length: the recording is played as it is read,
// so only the runs of ticks of the piece being read are held), and on the
// largest file a recording may be (63 MiB of "+1 -1", 22 million segments).
//
// Beside each, the floor: this program started again to do nothing but
// read the same file in the same 64 KiB pieces; it links the same
// libraries as the station. Each is its own process, measured by the peak
// resident memory wait4 reports for it.
//
// Usage: decoder_memory TONEKEY          (the station's binary)
//        decoder_memory --read FILE      (the floor, started by the above)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "sim/recording.h"

namespace {

// Reads path to its end in 64 KiB pieces; the floor.
int ReadOnly(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 1;
  static char piece[65536];
  long long total = 0;
  for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) total += n;
  close(fd);
  return total > 0 ? 0 : 1;
}

// Runs argv with stdout to /dev/null; its peak resident memory in kB, or
// -1 when it failed.
long PeakKilobytesOf(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

bool WriteAll(int fd, const std::string& text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A new file in /tmp holding text repeated times times.
std::string WriteRepeated(const std::string& text, long long times) {
  char path[] = "/tmp/tonekey_memory_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  for (long long i = 0; i < times; i++)
    if (!WriteAll(fd, text)) {
      close(fd);
      std::remove(path);
      return "";
    }
  close(fd);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return ReadOnly(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: decoder_memory TONEKEY\n");
    return 2;
  }
  std::string tonekey = argv[1];
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';

  // The demo contact (ten overs from 12 to 35 wpm, 4.6 minutes) over and
  // over, as make-recording writes it: about 11 bytes a segment.
  sim::Recording demo = sim::MakeDemoRecording();
  std::string demoText = demo.ToText();
  double demoMinutes = static_cast<double>(demo.LengthNanoseconds()) / 60e9;

  struct Case {
    std::string name, key;
    std::string text;
    long long times;
  };
  std::vector<Case> cases;
  for (int minutes : {1, 10, 100, 1000}) {
    // The contact cut to one minute, or repeated to the length.
    if (minutes < demoMinutes) {
      sim::Recording part;
      for (const sim::Segment& s : demo.Segments()) {
        if (part.LengthNanoseconds() >= int64_t{60000000000} * minutes) break;
        part.Add(s.tone, s.nanoseconds);
      }
      cases.push_back({std::to_string(minutes) + " min", "decoder_memory_" + std::to_string(minutes) + "min",
                       part.ToText(), 1});
    } else {
      cases.push_back({std::to_string(minutes) + " min", "decoder_memory_" + std::to_string(minutes) + "min",
                       demoText, static_cast<long long>(minutes / demoMinutes + 0.999)});
    }
  }
  std::string pairs;
  for (int i = 0; i < 10923; i++) pairs += "+1\n-1\n";
  cases.push_back({"63 MiB of +1 -1", "decoder_memory_63mib", pairs, (63ll << 20) / static_cast<long long>(pairs.size())});

  bool met = true;
  for (const Case& c : cases) {
    std::string path = WriteRepeated(c.text, c.times);
    if (path.empty()) {
      std::perror("writing the recording");
      return 1;
    }
    long long bytes = static_cast<long long>(c.text.size()) * c.times;
    long station = PeakKilobytesOf({tonekey, "decode", path});
    long floor = PeakKilobytesOf({self, "--read", path});
    long version = PeakKilobytesOf({tonekey, "--version"});
    std::remove(path.c_str());
    if (station < 0 || floor < 0 || version < 0) {
      std::fprintf(stderr, "decoder_memory: a run failed (%s)\n", c.name.c_str());
      return 1;
    }
    std::printf("%s (%.1f MiB): decode peak %ld kB; reading the file alone %ld kB; tonekey --version %ld kB\n",
                c.name.c_str(), static_cast<double>(bytes) / (1 << 20), station, floor, version);
    bench::Summary(c.key.c_str(), static_cast<double>(station) / 1024, "floor", static_cast<double>(floor) / 1024,
                   "MB");
    if (c.key == "decoder_memory_1000min" && station >= 12 * 1024) met = false;
  }
  std::printf("peak at 1000 minutes under 12 MB: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
