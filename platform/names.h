// What messages say about files and devices: a name as it may be written
// to a terminal, and the kind of file that stands at a path.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The name with every byte that a terminal could take as a control shown
// as \xNN: C0 controls and DEL, C1 controls (raw or as UTF-8) and bytes
// that are not UTF-8. Everything else, UTF-8 letters included, stays as
// it is, so the message names the real path.
std::string ShownName(const std::string& name);

// "a directory", "a FIFO", "a plain file", ... for a file's st_mode.
const char* FileKind(mode_t mode);

// One option of a port's name, as in `sim:line=a.txt,log=b.log`: the key,
// and the value after an "=", if there is one.
struct PortOption {
  std::string text;   // the option as written
  std::string key;
  std::string value;
  bool hasValue;      // an "=" follows the key
};
// The options split at commas; an empty text gives one empty option.
std::vector<PortOption> SplitPortOptions(const std::string& options);

}  // namespace platform
