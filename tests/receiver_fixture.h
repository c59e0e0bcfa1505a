// A headless station set up for receiving, for the receiver's tests: the
// start values and main screen of start-up, a receive line that tests set
// sample by sample, and the TEXT stream collected; the station's tick
// installed with its planner in verify mode.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/station_state.h"
#include "platform/platform.h"
#include "receiver/decoder.h"
#include "receiver/receiver.h"
#include "receiver/sampler.h"
#include "station/offline.h"
#include "station/tick.h"
#include "tui/receive_windows.h"

namespace receiver_test {

inline bool lineLevel = false;
inline std::string textStream;

inline uint8_t FakeStatus(SerialPort) { return lineLevel ? 0xF0 : 0x00; }
inline void CollectText(void*, const uint8_t* text, int count) {
  textStream.append(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
}
inline ReceivedText textCollector(CollectText, nullptr);

// Screen text of row (1-based) from column x1 to x2 (1-based, inclusive).
inline std::string ScreenText(int row, int x1, int x2) {
  std::string text;
  for (int x = x1; x <= x2; x++) text += static_cast<char>(GetCell(x - 1, row - 1).ch);
  return text;
}

inline uint8_t AttrAt(int x, int y) { return GetCell(x - 1, y - 1).attr; }

// positions from..to of an array indexed from 1, as a string of digits.
template <size_t N>
std::string Positions(const uint8_t (&array)[N], int from, int to) {
  std::string s;
  for (int p = from; p <= to; p++) s += static_cast<char>('0' + array[p]);
  return s;
}

class ReceiverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTickMode(TickMode::Verify);  // a test may choose another before its Start
    Start({"sim", "sim", "sim", "sim"});
  }
  void TearDown() override {
    readReceiveStatus = ReadPortStatus;
    stationReceiver.StopListening(&textCollector);
    StopHeadless();
  }
  void Start(const std::vector<std::string>& ports, const DecodeOptions& options = {}) {
    if (started_) StopHeadless();
    started_ = true;
    ClearStationState();
    StartHeadless({ports});
    SetReceiveStartValues(options);
    DrawReceiveScreen(options);
    lineLevel = false;
    textStream.clear();
    readReceiveStatus = FakeStatus;
    stationReceiver.Listen(&textCollector);
    InstallStationTick();
  }
  // One sample per character of pattern: '1' a mark, '0' a space.
  void Feed(const std::string& pattern) {
    for (char ch : pattern) {
      lineLevel = ch == '1';
      SampleLine();
    }
  }
  // Sets rxElements from a string of digits, positions 1.., the rest 0.
  void SetElements(const std::string& digits) {
    for (uint8_t& p : stationReceiver.rxElements) p = 0;
    for (size_t i = 0; i < digits.size(); i++) stationReceiver.rxElements[i + 1] = static_cast<uint8_t>(digits[i] - '0');
  }

 private:
  bool started_ = false;
};

}  // namespace receiver_test
