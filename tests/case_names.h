// Readable names for parameterized tests: a case's text made into a test
// name (letters, digits and underscores only).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string CaseName(std::string text) {
  for (char& ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return text;
}

// The name generator for cases that carry a `name`.
struct NamedCase {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return CaseName(param.param.name);
  }
};
