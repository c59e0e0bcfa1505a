// Setting the station record's start values.
#include "core/start_values.h"

#include "core/station_state.h"
#include "platform/platform.h"

void SetStartValues() {
  station.testMode = false;
  station.viewOpen = false;
  station.macroFileName.Clear();
  station.bufferFileName.Clear();
  station.bufferMenuChoice = 0;
  station.macroMenuChoice = 0;
  station.txSpeed = StartTxSpeed;
  station.txQueue.Clear();
  station.dotTicks = StartDotTicks;
  station.dashTicks = StartDashTicks;
  station.elementGapTicks = StartElementGapTicks;
  station.letterGapTicks = StartLetterGapTicks;
  station.rxStatusPort = station.msrPort[StartReceivePort];
  station.txControlPort = station.mcrPort[StartTransmitPort];
  station.rxLineBit = StartLineBit;
  station.rxLineName.Assign(lineNames[StartLineBit]);
  station.txElementTicks = 0;
  station.txElementStep = 0;
  station.operatingMode = ModeReceive;
  station.chainCounter = 0;
  station.quitRequested = false;
  station.hisCall.Clear();
  station.hisRst.Clear();
  station.hisName.Clear();
  station.macroSlots[2].Assign(StartReport);
  station.txNetworkHeld = 0;
  station.txOpenedByNetwork = false;
  station.txSpeedShown = StartTxSpeed;
  station.keyLineBits = 1;
  station.pttOnRts = false;
  station.pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(StartPttLeadMilliseconds));
  station.pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(StartPttTailMilliseconds));
  station.maxKeyDownTicks = TicksForMilliseconds(StartMaxKeyDownSeconds * 1000);
  station.networkLeadTicks = 0;
  station.pttRequested = false;
  station.pttPort = 0;
  station.sidetoneHertz = StartSidetoneHertz;
  station.sidetoneVolume = StartSidetoneVolume;
  SoundVolume(StartSidetoneVolume);
  station.keyerWeight = 0;
  station.keyDownLimitHit = false;
  station.testDtrPort = 0;
  station.testDtrSince = 0;
  station.testDtrLimitHit = false;
  // The receiver and the receive windows: their own start values.
  ResetStationParts();
}

int32_t TicksForMilliseconds(double ms) {
  double ticks = ms / 1000.0 * TimerClock / TimerDivisor;
  int32_t whole = static_cast<int32_t>(ticks);
  // A whole number of ticks as computed, not one more for rounding noise.
  return ticks - whole > 1e-9 ? whole + 1 : whole;
}
