// State the tick keeps outside the station record (a subsystem's own
// running values), made known by name so that the check of the tick's
// planner can see it change: in verify mode every block watched is
// compared before and after each tick the planner says only counts.
#pragma once

#include <cstddef>
#include <initializer_list>

struct WatchedBlock {
  const char* name;
  const void* data;
  size_t size;
};

// Declared at namespace scope beside the state it names; the blocks are
// watched from static initialization on.
struct WatchTickState {
  WatchTickState(std::initializer_list<WatchedBlock> blocks);
};

constexpr int MaxWatchedBlocks = 64;
int WatchedBlockCount();
const WatchedBlock& WatchedBlockAt(int i);
