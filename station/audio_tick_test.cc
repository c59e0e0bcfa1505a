// An audio port under the sleeping tick, in real time: its decoder is fed
// by the tick, which the capture thread wakes once a capture block and
// which sleeps otherwise; what the decoder hears reaches the station
// receiver's consumers, and audio heard while the station was not
// receiving is not decoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"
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
      stationReceiver.StopListening(&copier);
      platform::UnlockStation();
      platform::headless = true;
    }
    StopHeadless();
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A station receiving on COM3, an audio port on the file, with the tick
  // thread sleeping across the ticks that only count.
  // Keys the texts, each after its silence (ms), into a WAV file at 16 kHz
  // and +30 dB; where each text ends, seconds from the start.
  std::vector<double> WriteKeyed(const std::string& path, const std::vector<std::pair<double, std::string>>& texts) {
    sim::Recording keying;
    sim::CwGenerator generator(3);
    sim::CwKeying at20;
    std::vector<double> ends;
    std::string error;
    for (const auto& [silence, text] : texts) {
      generator.Silence(silence, keying);
      EXPECT_TRUE(generator.Key(text, at20, keying, error)) << error;
      ends.push_back(static_cast<double>(keying.LengthNanoseconds()) / 1e9);
    }
    generator.Silence(2500, keying);
    audio::CwAudioOptions options;
    options.rate = 16000;
    options.snrDb = 30;
    options.level = audio::LevelWithHeadroom(options.rate, options.snrDb);
    audio::CwAudio source(keying, options);
    EXPECT_TRUE(platform::WriteAudioFile(path, options.rate, false,
                                         [&](float* out, int count) { return source.Next(out, count); }, error))
        << error;
    return ends;
  }
  void Start(const std::string& file) {
    UseToneDetectorForAudioPorts();
    ClearStationState();
    StartHeadless({{"sim", "sim", "audio:file=" + file + ",pitch=700"}});
    platform::headless = false;  // the real tick thread
    SetStartValues();
    ListenToStationReceiver();  // the receive windows
    stationReceiver.Listen(&copier);
    ASSERT_NE(platform::ReceiveAudioLine(station.rxPort.Number()), nullptr);
    UseEveryTick(false);
    InstallTickPlanner(&stationTickPlanner);
    InstallTick(CountedTick);
    started = true;
  }
  // The TEXT window's stream, under the station lock.
  std::string Copy() {
    platform::LockStation();
    std::string now = copy;
    platform::UnlockStation();
    return now;
  }
  std::string directory;
  bool started = false;
  std::string copy;  // room made before the tick writes to it
  ReceivedText copier{[](void* to, const uint8_t* text, int count) {
                        static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(text),
                                                              static_cast<size_t>(count));
                      },
                      &copy};
};

TEST_F(AudioPortSparseTick, WakesOnceACaptureBlockAndCopiesWhatItHears) {
  // A second of silence (the noise of +30 dB), then the text.
  const std::string path = directory + "/text.wav";
  const std::vector<double> ends = WriteKeyed(path, {{1050, "VVV TEST"}});
  copy.reserve(4096);
  Start(path);
  const auto start = std::chrono::steady_clock::now();
  // In the silence the tick runs for the capture thread's blocks (12.5 a
  // second) and the readout (twice a second), where the handler run on
  // every tick would be 137 times in half a second.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(400));
  platform::LockStation();
  const uint64_t runsBefore = handlerRuns;
  platform::UnlockStation();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(900));
  platform::LockStation();
  const uint64_t runsInSilence = handlerRuns - runsBefore;
  platform::UnlockStation();
  EXPECT_GE(runsInSilence, 3u);
  EXPECT_LE(runsInSilence, 14u);
  // The text, after the capture's delay and the decoder's: a bounded wait.
  for (int i = 0; i < 100 && Copy().find("TEST") == std::string::npos; i++)
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(ends[0] * 1000) + 100 * i));
  EXPECT_EQ(NormalizeCopy(Copy()), "VVV TEST");
  platform::LockStation();
  const int marks = MarkSamples();
  platform::UnlockStation();
  // VVV TEST's marks as the decoder tells them, a few samples a dot.
  EXPECT_GE(marks, 20);
}

TEST_F(AudioPortSparseTick, AudioHeardWhileNotReceivingIsNotDecoded) {
  // The first words come while the station is in transmit mode; the
  // station is back in receive mode half a second after they end, before
  // the next words.
  const std::string path = directory + "/two.wav";
  const std::vector<double> ends = WriteKeyed(path, {{500, "VVV TEST TEST"}, {2000, "VVV OK"}});
  copy.reserve(4096);
  Start(path);
  const auto start = std::chrono::steady_clock::now();
  platform::LockStation();
  station.operatingMode = ModeTransmit;
  platform::UnlockStation();
  std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(ends[0] * 1000) + 500));
  platform::LockStation();
  station.operatingMode = ModeReceive;
  platform::UnlockStation();
  for (int i = 0; i < 100 && Copy().find("OK") == std::string::npos; i++)
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(ends[1] * 1000) + 100 * i));
  EXPECT_EQ(NormalizeCopy(Copy()), "VVV OK");
}

}  // namespace
