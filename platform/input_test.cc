// The key kept while the terminal is too small: the first Esc or Alt-X,
// read in pairs, so that a scan code or a character with the same value
// is not taken for one.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/internal.h"

namespace platform {
namespace {

TEST(EndingKey, FirstEscOrAltXReadAsKeysNotBytes) {
  struct Case {
    std::vector<uint8_t> keys;
    std::vector<uint8_t> kept;
  } cases[] = {
      {{}, {}},
      {{'A', ' ', 0, 59}, {}},           // letters, Space, F1
      {{27}, {27}},                      // Esc
      {{0, 45}, {0, 45}},                // Alt-X
      {{'-'}, {}},                       // 45 as a character is '-'
      {{0, 27}, {}},                     // scan code 27 is Alt-], not Esc
      {{0, 27, 0, 45, 27}, {0, 45}},     // Alt-] then Alt-X then Esc
      {{'x', 27, 0, 45}, {27}},          // Esc before Alt-X
      {{0}, {}},                         // half an extended key
  };
  for (const Case& c : cases) {
    std::deque<uint8_t> keys(c.keys.begin(), c.keys.end());
    uint8_t key[2] = {0xFF, 0xFF};
    int length = FirstEndingKey(keys, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + length), c.kept) << ::testing::PrintToString(c.keys);
  }
}

}  // namespace
}  // namespace platform
