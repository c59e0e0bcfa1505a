// Audio ports: a receive line made from sound. The port kind "audio" with
// options after a colon, joined by commas:
//   device=NAME  a PulseAudio (or PipeWire) source, else an ALSA device;
//                without it the default capture source
//   pitch=HZ     the tone's pitch, 300..1500; without it found and tracked
//   file=FILE    an audio file played in real time, over and over, instead
//                of a capture source
//   channel=left|right|mix  which channel of a stereo source is heard
//                (default mix; a mono source is heard as it is)
// A thread of its own reads the source in 80 ms blocks (waking 12.5 times
// a second) and hands them to the audio line, which the layer above makes
// (the tone detector); the status lines read the line's decision on the
// frame captured 170 ms before (two blocks and a margin), so a tone's edges
// keep their place to the millisecond whatever the block. That thread
// never takes the station lock. A PulseAudio source is recorded at its own
// sample rate (the server's for it), so the server does not resample.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What captured audio becomes: the decision the status lines read, and the
// readout of the screen. Process runs on the capture thread; the rest may
// be called from any thread and must not wait.
class AudioLine {
 public:
  virtual ~AudioLine() = default;
  virtual void Process(const float* samples, int count) = 0;
  virtual bool Tone() const = 0;
  // The decision as it stood once frame (counted from the stream's first,
  // 0) had been heard: the latest when that frame has not been heard yet,
  // the oldest kept when it is long past. A line that keeps no history
  // gives its decision now.
  virtual bool ToneAt(int64_t frame) const {
    (void)frame;
    return Tone();
  }
  // The first frame of the run of equal decisions the latest belongs to:
  // ToneAt gives the same for it and for every later frame until the
  // decision changes again. Negative when the line cannot tell.
  virtual int64_t SteadyFromFrame() const { return -1; }
  virtual int PitchHz() const = 0;  // 0 before a pitch is found
  virtual int SnrDb() const = 0;    // below -99 when there is no figure
  virtual bool Silent() const = 0;  // nothing in the input for a while
  virtual void SetElementTicks(int ticks) = 0;
};

// Makes the line for audio at rate with a fixed pitch (0: search); null with
// the reason in error.
using AudioLineMaker = std::unique_ptr<AudioLine> (*)(int rate, int pitch, std::string& error);
// The maker for the audio ports opened from now on. Without one, an audio
// port cannot be opened.
void UseAudioLineMaker(AudioLineMaker maker);

class AudioCapture;
struct AudioCaptureDeleter {
  void operator()(AudioCapture* capture) const;
};
using AudioCapturePointer = std::unique_ptr<AudioCapture, AudioCaptureDeleter>;

// Opens the source named by "audio" or "audio:OPTIONS" and starts its
// thread. On failure returns null with error naming the port and reason.
AudioCapturePointer OpenAudioCapture(const std::string& name, std::string& error);
// The line's decision; false once the source has failed.
bool CaptureTone(const AudioCapture& capture);
// CaptureTone told ahead for the tick's planner: true with the decision in
// tone when CaptureTone will give that on the given tick and every later
// one until the capture thread wakes the tick (WakeTick), which it does
// with the first block that brings a change; false when it cannot be told.
bool CaptureToneForecast(AudioCapture& capture, uint64_t tick, bool& tone);
AudioLine& CaptureLine(AudioCapture& capture);
// A line for stderr when the source failed while running; empty if not.
std::string CaptureFailureReport(const AudioCapture& capture);

// The audio line of COMn; null when that port is no audio port. For the
// tick.
AudioLine* ReceiveAudioLine(int n);

}  // namespace platform
