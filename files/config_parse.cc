/*
 * Turns the bytes of the configuration file into one ConfigLine per line, in file order.
 * ParseConfig cuts the bytes into lines and hands each to ParseConfigLine, which looks for every
 * key independently. Nothing carries over between lines, so settling two lines that disagree falls
 * to whoever applies them.
 */
#include "files/config_parse.h"

#include <cstring>

#include "core/screen.h"
#include "files/text_lines.h"

static bool Contains(const uint8_t* line, int length, const char* key) {
  int n = static_cast<int>(std::strlen(key));
  // A key longer than the line gives no pass at all, so nothing beyond length is read.
  for (int i = 0; i + n <= length; i++)
    if (std::memcmp(line + i, key, static_cast<size_t>(n)) == 0) return true;
  return false;
}

// key in capitals.
static bool ContainsNoCase(const uint8_t* line, int length, const char* key) {
  int n = static_cast<int>(std::strlen(key));
  for (int i = 0; i + n <= length; i++) {
    int k = 0;
    while (k < n && UpperCase(line[i + k]) == static_cast<uint8_t>(key[k])) k++;
    if (k == n) return true;
  }
  return false;
}

ConfigLine ParseConfigLine(const uint8_t* line, int length) {
  static const char* const rxKeys[5] = {nullptr, "RXPORT1", "RXPORT2", "RXPORT3", "RXPORT4"};
  static const char* const txKeys[5] = {nullptr, "TXPORT1", "TXPORT2", "TXPORT3", "TXPORT4"};
  ConfigLine parsed;
  for (int n = 1; n <= 4; n++) {
    if (Contains(line, length, rxKeys[n])) parsed.rxPorts = static_cast<uint8_t>(parsed.rxPorts | 1 << n);
    if (Contains(line, length, txKeys[n])) parsed.txPorts = static_cast<uint8_t>(parsed.txPorts | 1 << n);
  }
  // The bits are tried upwards and a later match overwrites an earlier one, so "DCD CTS RI" leaves
  // 7, for DCD.
  for (uint8_t bit = 4; bit <= 7; bit++)
    if (Contains(line, length, lineNames[bit])) parsed.lineBit = bit;
  parsed.bufferFile = ContainsNoCase(line, length, ".BUF");
  parsed.macroFile = ContainsNoCase(line, length, ".MAC");
  if (parsed.bufferFile || parsed.macroFile) parsed.fileName.Assign(line, length);
  return parsed;
}

std::vector<ConfigLine> ParseConfig(const uint8_t* data, size_t size) {
  std::vector<ConfigLine> lines;
  TextLines text(data, size);
  uint8_t line[ConfigLineLength];
  while (!text.AtEnd()) {
    int length = text.Next(line, ConfigLineLength);
    lines.push_back(ParseConfigLine(line, length));
  }
  return lines;
}
