// Standard output of the printing commands, and what becomes of it at the
// end: output that could not be written is an error, as it is for the
// shell's own tools.
#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {
// The reason of the first write that failed; 0 while all went well.
int outputError = 0;
}  // namespace

void PutStandardOutput(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0)
    outputError = errno != 0 ? errno : EIO;
}

bool FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (outputError == 0) outputError = errno != 0 ? errno : EIO;
  return false;
}

int FinishStandardOutput(int status) {
  bool pending = __fpending(stdout) > 0 || outputError != 0;
  bool failed = outputError != 0 || std::ferror(stdout) != 0;
  int reason = outputError;
  errno = 0;
  if (std::fflush(stdout) != 0) {
    failed = true;
    if (reason == 0) reason = errno;
  }
  errno = 0;
  if (std::fclose(stdout) != 0) {
    int e = errno;
    // A descriptor the caller closed is a failure only when something was
    // to go out through it.
    if (e != EBADF || pending) {
      failed = true;
      if (reason == 0) reason = e;
    }
  }
  if (!failed) return status;
  std::fprintf(stderr, "tonekey: standard output: %s\n", std::strerror(reason != 0 ? reason : EIO));
  return status != 0 ? status : 1;
}
