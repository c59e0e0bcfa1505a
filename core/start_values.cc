// Setting the station's start values.
#include "core/start_values.h"

#include "core/station_state.h"
#include "platform/platform.h"

// Checks at compile time that one platform timer period counts as one tick, and puts the whole
// station back to its start.
static_assert(TicksForMilliseconds(1000.0 * TimerDivisor / TimerClock) == 1, "the tick's clock is the platform's");
// 1193182 / 4369 is about 273.1, rounded up.
static_assert(TicksForMilliseconds(1000) == 274);

void SetStartValues() {
  station = StationState{};
  SoundVolume(StartSidetoneVolume);
  ResetStationParts();
}
