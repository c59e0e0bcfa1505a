// Text against a simple pattern, for tests of files whose lines hold the
// time of day: '#' stands for one digit, '?' for any one character, '*'
// for any run of characters, everything else for itself.
#pragma once

#include <string>

inline bool FitsPattern(const char* text, const char* pattern) {
  for (; *pattern; pattern++, text++) {
    if (*pattern == '*') {
      for (const char* rest = text;; rest++) {
        if (FitsPattern(rest, pattern + 1)) return true;
        if (!*rest) return false;
      }
    }
    if (!*text) return false;
    if (*pattern == '#' && (*text < '0' || *text > '9')) return false;
    if (*pattern != '#' && *pattern != '?' && *text != *pattern) return false;
  }
  return !*text;
}

inline bool FitsPattern(const std::string& text, const std::string& pattern) {
  return FitsPattern(text.c_str(), pattern.c_str());
}
