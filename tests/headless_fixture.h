// A fixture for tests of station code on the headless machine: a fresh
// station record, the named ports, an empty key queue and a blank screen,
// and the station's tick installed with its planner in verify mode, so that
// a tick the planner takes for only counting is run and checked to be so.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/station_state.h"
#include "platform/platform.h"
#include "station/tick.h"

class HeadlessStation : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTickMode(TickMode::Verify);  // a test may choose another before its Start
    Start({});
  }
  void TearDown() override { StopHeadless(); }

  // Restarts the machine with other ports.
  void Start(const std::vector<std::string>& ports) {
    StopHeadless();
    ClearStationState();
    StartHeadless({ports});
    InstallStationTick();
  }

  // The characters of screen row `row` (1-based), columns from..to
  // (1-based, inclusive).
  static std::string Text(int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; i++) text += static_cast<char>(GetCell(column - 1 + i, row - 1).ch);
    return text;
  }
  static Cell At(int column, int row) { return GetCell(column - 1, row - 1); }
  static std::vector<Cell> Snapshot() {
    std::vector<Cell> cells;
    for (int row = 0; row < ScreenRows; row++)
      for (int column = 0; column < ScreenColumns; column++) cells.push_back(GetCell(column, row));
    return cells;
  }
};
