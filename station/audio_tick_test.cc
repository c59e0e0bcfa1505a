// An audio port under the sleeping tick, in real time: while the line
// rests on a silence the tick sleeps across the samples, and a tone that
// comes wakes it, so that the tone is sampled from its start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/audio_port.h"
#include "audio/cw_audio.h"
#include "core/layout.h"
#include "core/ports.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "platform/audio_capture.h"
#include "platform/audio_file.h"
#include "platform/internal.h"
#include "receiver/receiver.h"
#include "sim/recording.h"
#include "station/startup.h"
#include "station/tick.h"
#include "tui/receive_windows.h"

namespace {

uint64_t handlerRuns = 0;
void CountedTick() {
  handlerRuns++;
  TimerInterrupt();
}

// The small filled squares the sampler has echoed in the INPUT window:
// the samples that read a mark.
int MarkSamples() {
  int marks = 0;
  for (int row = InputArea.y1 - 1; row < InputArea.y2; row++)
    for (int column = InputArea.x1 - 1; column < InputArea.x2; column++)
      if (GetCell(column, row).ch == 0xFE) marks++;
  return marks;
}

class AudioPortSparseTick : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-audio-tick-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    if (started) {
      platform::LockStation();
      RemoveTick();
      // The readout off the frame, as the next test expects to find it.
      station.rxPort = SerialPort();
      AudioPortTick(stationReceiver.samplePeriod);
      refreshCountdown = 0;
      stationReceiver.StopListening(&receiveWindows);
      platform::UnlockStation();
      platform::headless = true;
    }
    StopHeadless();
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A station receiving on COM3, an audio port on the file, with the tick
  // thread sleeping across the ticks that only count.
  void Start(const std::string& file) {
    UseToneDetectorForAudioPorts();
    ClearStationState();
    StartHeadless({{"sim", "sim", "audio:file=" + file + ",pitch=700"}});
    platform::headless = false;  // the real tick thread
    SetStartValues();
    ListenToStationReceiver();  // the INPUT window shows the samples
    ASSERT_NE(platform::ReceiveAudioLine(station.rxPort.Number()), nullptr);
    UseEveryTick(false);
    InstallTickPlanner(&stationTickPlanner);
    InstallTick(CountedTick);
    started = true;
  }
  std::string directory;
  bool started = false;
};

TEST_F(AudioPortSparseTick, SleepsAcrossASilenceAndWakesForTheTone) {
  // 1.05 s of silence, a tone of 300 ms, silence; at 16 kHz. The tone
  // falls between two of the readout's refreshes (every 137 ticks), the
  // only other wakes of the tick.
  sim::Recording keying;
  keying.Add(false, 1050000000);
  keying.Add(true, 300000000);
  keying.Add(false, 1500000000);
  audio::CwAudioOptions options;
  options.rate = 16000;
  options.snrDb = 30;
  audio::CwAudio source(keying, options);
  std::string path = directory + "/tone.wav", error;
  ASSERT_TRUE(platform::WriteAudioFile(path, options.rate, false,
                                       [&](float* out, int count) { return source.Next(out, count); }, error))
      << error;
  Start(path);
  auto start = std::chrono::steady_clock::now();
  // The sampler settles within its word separation; then the silence's
  // samples only count: the handler runs for the readout (twice a
  // second), where every sample would be 27 a second.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(450));
  platform::LockStation();
  uint64_t runsBefore = handlerRuns;
  platform::UnlockStation();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(950));
  platform::LockStation();
  uint64_t runsInSilence = handlerRuns - runsBefore;
  int period = stationReceiver.samplePeriod;
  platform::UnlockStation();
  EXPECT_LE(runsInSilence, 5u) << "sample period " << period;
  // The tone, as the status lines show it some 200 ms after the sound,
  // is sampled all along: 300 ms is about 8 samples of 10 ticks.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(2300));
  platform::LockStation();
  int marks = MarkSamples();
  period = stationReceiver.samplePeriod;
  platform::UnlockStation();
  EXPECT_GE(marks, 6) << "sample period " << period;
  EXPECT_LE(marks, 10) << "sample period " << period;
}

}  // namespace
