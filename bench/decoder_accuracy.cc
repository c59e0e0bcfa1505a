// Copy accuracy of the receive chain on generated recordings: the character
// error rate once the synchro has locked, for speeds across its range and
// several amounts of timing variation. Informational: it measures the
// station's fixed algorithm.
//
// Each recording is a preamble of V groups (time to lock) and a fixed
// text. The error rate is the edit distance between the text as the TEXT
// window would show it and the end of the received copy (the copy's start,
// received during the preamble, is free), over the length of the text;
// blanks are made single on both sides.
//
// Usage: decoder_accuracy [SEEDS]   (recordings per cell, default 5)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

static const char text[] =
    "QX2ABC DE QY7XYZ R R GM ANNA ES TNX FER RPT = UR RST 599 599 = NAME TOM TOM = QTH RIVERTON = "
    "RIG HR IS 100 W ES DIPOLE = WX CLOUDY TEMP 9 C = HW? <AR> QX2ABC DE QY7XYZ <KN>";

int main(int argc, char** argv) {
  int seeds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seeds < 1) seeds = 5;
  const int speeds[] = {12, 18, 25, 30, 35};
  const int variations[] = {0, 10, 20};
  const std::string reference = ExpectedCopy(text);

  char path[] = "/tmp/tonekey_accuracy_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);

  std::printf("character error rate after lock, AUTO F, word separation 7, %d recordings per cell\n", seeds);
  std::printf("text: %zu characters as shown\n\n", reference.size());
  std::printf("  wpm |");
  for (int v : variations) std::printf("  var %2d%% |", v);
  std::printf("\n------+");
  for (size_t i = 0; i < std::size(variations); i++) std::printf("----------+");
  std::printf("\n");
  for (int wpm : speeds) {
    std::printf("  %3d |", wpm);
    for (int variation : variations) {
      size_t errors = 0, total = 0;
      for (int seed = 1; seed <= seeds; seed++) {
        sim::Recording recording;
        sim::CwGenerator generator(static_cast<uint32_t>(seed * 1000 + wpm * 10 + variation));
        sim::CwKeying keying;
        keying.wpm = wpm;
        keying.variationPercent = variation;
        std::string error;
        generator.Silence(500, recording);
        generator.Key(std::string("VVV VVV VVV VVV ") + text, keying, recording, error);
        generator.Silence(3000, recording);
        std::ofstream(path, std::ios::trunc) << recording.ToText();
        std::string copy;
        if (!DecodeRecordingFile(path, DecodeOptions{}, copy, nullptr, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        errors += bench::SuffixDistance(reference, NormalizeCopy(copy));
        total += reference.size();
      }
      std::printf("  %6.2f%% |", 100.0 * static_cast<double>(errors) / static_cast<double>(total));
    }
    std::printf("\n");
  }
  std::remove(path);
  return 0;
}
