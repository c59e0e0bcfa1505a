// The offline receiver commands. (To be written.)
#include "receiver/tools.h"

#include <cstdio>

int DecodeMain(int, char**) {
  std::fprintf(stderr, "tonekey: decode is not available yet\n");
  return 2;
}

int MakeRecordingMain(int, char**) {
  std::fprintf(stderr, "tonekey: make-recording is not available yet\n");
  return 2;
}
