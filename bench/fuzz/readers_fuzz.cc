// Fuzz target for the parsers of the station's own files: the
// configuration file, buffer files and macro files, straight from bytes
// (no file, no directory, no station). The first input byte picks the
// parser; the rest is the file. Whatever the bytes, nothing may crash,
// every text must stay within its bounds, and each parser must agree with
// a plain restatement of its format, written here with std::string.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/station_state.h"
#include "files/buffer_parse.h"
#include "files/config_parse.h"
#include "files/text_lines.h"

static void Check(bool condition) {
  if (!condition) std::abort();
}

template <int N>
static std::string Str(const BoundedText<N>& text) {
  Check(text.length <= N);
  return std::string(reinterpret_cast<const char*>(text.chars), text.length);
}

// The file's lines, whole: a Ctrl-Z ends the file; CR LF, CR and LF end a
// line; a last line without its end counts when it holds something.
static std::vector<std::string> ReferenceLines(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
      lines.push_back(line);
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

static void CheckLines(const uint8_t* data, size_t size, int maxLength) {
  std::vector<std::string> expected = ReferenceLines(data, size);
  TextLines text(data, size);
  std::vector<uint8_t> line(static_cast<size_t>(maxLength) + 1, 0xEE);
  size_t count = 0;
  while (!text.AtEnd()) {
    int length = text.Next(line.data(), maxLength);
    Check(length >= 0 && length <= maxLength && line[static_cast<size_t>(maxLength)] == 0xEE);
    Check(count < expected.size());
    Check(std::string(reinterpret_cast<const char*>(line.data()), static_cast<size_t>(length)) ==
          expected[count].substr(0, static_cast<size_t>(maxLength)));
    count++;
  }
  Check(count == expected.size());
  Check(text.Next(line.data(), maxLength) == 0);
}

static void CheckConfig(const uint8_t* data, size_t size) {
  std::vector<ConfigLine> parsed = ParseConfig(data, size);
  std::vector<std::string> lines = ReferenceLines(data, size);
  Check(parsed.size() == lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line = lines[i].substr(0, ConfigLineLength), upper = line;
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    const ConfigLine& p = parsed[i];
    for (int n = 1; n <= 4; n++) {
      Check(((p.rxPorts >> n) & 1) == (line.find("RXPORT" + std::to_string(n)) != std::string::npos));
      Check(((p.txPorts >> n) & 1) == (line.find("TXPORT" + std::to_string(n)) != std::string::npos));
    }
    Check((p.rxPorts & ~0x1E) == 0 && (p.txPorts & ~0x1E) == 0);
    uint8_t lineBit = 0;
    for (uint8_t bit = 4; bit <= 7; bit++)
      if (line.find(lineNames[bit]) != std::string::npos) lineBit = bit;
    Check(p.lineBit == lineBit);
    Check(p.bufferFile == (upper.find(".BUF") != std::string::npos));
    Check(p.macroFile == (upper.find(".MAC") != std::string::npos));
    Check(Str(p.fileName) == (p.bufferFile || p.macroFile ? line.substr(0, 12) : ""));
  }
}

static void CheckBuffers(const uint8_t* data, size_t size) {
  BufferFileContents parsed = ParseBufferFile(data, size);
  std::string buffers[9];
  int selected = 0, count = 0;
  for (std::string line : ReferenceLines(data, size)) {
    line = line.substr(0, 255);
    if (!line.empty() && line[0] == '!') {
      if (line.size() > 1 && line[1] >= '1' && line[1] <= '8') {
        selected = line[1] - '0';
        if (selected > count) count = selected;
      }
    } else if (!line.empty() && line[0] == '#') {
    } else if (selected > 0) {
      buffers[selected] += line;
    }
  }
  Check(parsed.bufferCount == count);
  Check(parsed.buffers[0].Empty());
  for (int i = 1; i <= 8; i++) Check(Str(parsed.buffers[i]) == buffers[i].substr(0, 255));
}

static void CheckMacros(const uint8_t* data, size_t size) {
  MacroFileContents parsed = ParseMacroFile(data, size);
  std::vector<std::string> lines = ReferenceLines(data, size);
  if (lines.empty()) lines.push_back("");  // the first line is read before the end is tested
  std::string slots[16];
  int count = 3;
  for (std::string line : lines) {
    if (count == 15) break;
    line = line.substr(0, 45);
    if (!line.empty() && (line[0] == '!' || line[0] == '#' || line[0] == '(')) continue;
    slots[++count] = line;
  }
  Check(parsed.macroCount == count);
  for (int i = 0; i <= 15; i++) Check(Str(parsed.slots[i]) == slots[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* file = data + 1;
  size_t length = size - 1;
  switch (data[0] % 4) {
    case 0:
      CheckConfig(file, length);
      break;
    case 1:
      CheckBuffers(file, length);
      break;
    case 2:
      CheckMacros(file, length);
      break;
    default:
      CheckLines(file, length, data[0] / 4 % 64);
      break;
  }
  return 0;
}
