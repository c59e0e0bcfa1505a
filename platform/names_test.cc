// Names in messages: what a terminal would act on is shown as \xNN, the
// rest of the name stays as it is.
#include "platform/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, ControlsAreEscapedAndTheRestKept) {
  struct Case {
    const char* what;
    std::string name, shown;
  } cases[] = {
      {"plain path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"UTF-8 letters", "/tmp/K\xC3\xA4se \xE2\x82\xAC", "/tmp/K\xC3\xA4se \xE2\x82\xAC"},
      {"a sequence that clears the screen", "a\x1B[2Jb", "a\\x1B[2Jb"},
      {"a title change ended by BEL", "\x1B]0;x\x07", "\\x1B]0;x\\x07"},
      {"line ends, tab and DEL", "a\nb\rc\td\x7F", "a\\x0Ab\\x0Dc\\x09d\\x7F"},
      {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"a raw C1 CSI", "a\x9B" "2J", "a\\x9B2J"},
      {"a C1 CSI as UTF-8", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J"},
      {"a lead byte cut short", "a\xC3", "a\\xC3"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ShownName(c.name), c.shown) << c.what;
}

}  // namespace
