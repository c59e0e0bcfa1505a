// The table of watched blocks: fixed storage filled at static
// initialization, constant-initialized so that it is there before any
// file's watch adds to it.
#include "core/watched_state.h"

#include <cstdio>
#include <cstdlib>

namespace {
constinit WatchedBlock watched[MaxWatchedBlocks] = {};
constinit int watchedCount = 0;
}  // namespace

WatchTickState::WatchTickState(std::initializer_list<WatchedBlock> blocks) {
  for (const WatchedBlock& block : blocks) {
    if (watchedCount == MaxWatchedBlocks) {
      std::fprintf(stderr, "tonekey: more than %d blocks of tick state watched\n", MaxWatchedBlocks);
      std::abort();
    }
    watched[watchedCount++] = block;
  }
}

int WatchedBlockCount() { return watchedCount; }

const WatchedBlock& WatchedBlockAt(int i) { return watched[i]; }
