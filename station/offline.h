// The offline commands of the receiver: `tonekey decode FILE`, which runs a
// recording through the station's own receive chain in simulated time, and
// `tonekey make-recording`, which keys text into a recording.
#pragma once

#include <string>

#include "core/start_values.h"
#include "platform/audio_file.h"

// argv[0] is the program, argv[1] the command's name.
int DecodeMain(int argc, char** argv);
int MakeRecordingMain(int argc, char** argv);

struct DecodeOptions {
  bool manual = false;     // MANUAL synchro instead of AUTO
  bool slow = false;       // AUTO S instead of AUTO F
  int period = StartSamplePeriod;  // samplePeriod at the start
  int wordSeparation = StartWordSeparation;
  // decode --audio: the tone detector's decision sampled as a status line
  // through the station's own receive chain (--line-decoder), instead of
  // the audio decoder.
  bool lineDecoder = false;
};

// The receive side's start values as start-up gives them (ports found,
// receiving on COM3's CTS), changed by the options; and the main screen
// with its status line showing them. The tick is not installed.
void SetReceiveStartValues(const DecodeOptions& options);
void DrawReceiveScreen(const DecodeOptions& options);

// Runs the recording in path through the receive chain, the station set as
// at start-up (receiving on COM3's CTS) except for the options, for exactly
// the recording's length in ticks. copy receives the TEXT window's stream in
// CP437: every decoded text and word blank in the order written. When
// screen is not null it receives the final 80x25 screen, one line of UTF-8
// per row. The file is decoded as it is read, a piece at a time. On a file
// that cannot be read or parsed, however far into it, returns false with
// error as "FILE:LINE: reason" or "FILE: reason", and copy empty.
bool DecodeRecordingFile(const std::string& path, const DecodeOptions& options, std::string& copy,
                         std::string* screen, std::string& error);

// The same for an audio file (decode --audio): its tone (in channel, of a
// file with more than one) decided by the tone detector at pitch (0 to
// search), which makes the receive line. On a file that cannot be read
// returns false with error as "FILE: reason".
bool DecodeAudioFile(const std::string& path, const DecodeOptions& options, int pitch, std::string& copy,
                     std::string* screen, std::string& error,
                     platform::AudioChannel channel = platform::AudioChannel::Mix);

// CP437 text as UTF-8.
std::string Cp437ToUtf8(const std::string& text);

// What the TEXT window shows for text keyed without error, in CP437, with
// every run of blanks made one blank and no blank at either end; and the
// same normalization of a received copy. Used to compare a copy with the
// text that was sent.
std::string ExpectedCopy(const std::string& text);
std::string NormalizeCopy(const std::string& copy);
