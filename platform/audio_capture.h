// Audio ports: a receive line made from sound. The port kind "audio" with
// options after a colon, joined by commas:
//   device=NAME  a PulseAudio (or PipeWire) source, else an ALSA device;
//                without it the default capture source
//   pitch=HZ     the tone's pitch, 300..1500; without it found and tracked
//   file=FILE    an audio file played in real time, over and over, instead
//                of a capture source
//   channel=left|right|mix  which channel of a stereo source is heard
//                (default mix; a mono source is heard as it is)
// A thread of its own reads the source in 40 ms blocks (waking 25 times a
// second) and hands them to the audio line, which the layer above makes
// (the tone detector); the status lines read the line's decision on the
// frame captured 90 ms before (two blocks and a margin), so a tone's edges
// keep their place to the millisecond whatever the block. That thread
// never takes the station lock.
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
AudioLine& CaptureLine(AudioCapture& capture);
// A line for stderr when the source failed while running; empty if not.
std::string CaptureFailureReport(const AudioCapture& capture);

// The audio line of COMn; null when that port is no audio port. For the
// tick.
AudioLine* ReceiveAudioLine(int n);

}  // namespace platform
