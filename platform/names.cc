// Names in messages: escaping what a terminal would act on, and the kinds
// of file a path can name.
#include "platform/names.h"

#include <sys/stat.h>

#include <cstdio>

namespace platform {

// Bytes in a valid UTF-8 sequence starting at text[i] (2..4), or 0 when
// none starts there. Overlong forms and surrogates are not UTF-8, and C1
// controls count as none: a terminal may act on them.
static size_t Utf8Length(const std::string& text, size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  char32_t value = lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; k++) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  static const char32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < shortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (value <= 0x9F) return 0;
  return length;
}

std::string ShownName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    size_t length = c >= 0x80 ? Utf8Length(name, i) : 0;
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      i++;
    } else if (length > 0) {
      shown.append(name, i, length);
      i += length;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
      i++;
    }
  }
  return shown;
}

const char* FileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

std::vector<PortOption> SplitPortOptions(const std::string& options) {
  std::vector<PortOption> split;
  for (size_t start = 0; start <= options.size();) {
    size_t comma = options.find(',', start);
    if (comma == std::string::npos) comma = options.size();
    std::string option = options.substr(start, comma - start);
    start = comma + 1;
    size_t equals = option.find('=');
    split.push_back({option, option.substr(0, equals), equals == std::string::npos ? "" : option.substr(equals + 1),
                     equals != std::string::npos});
  }
  return split;
}

}  // namespace platform
