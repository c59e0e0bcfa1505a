// The offline receiver commands.
//
// `decode` runs the very receive chain of the live station: the tick's
// dispatch in receive mode and the station's receiver (the sampler, the
// decoder and the AUTO synchro), on the headless machine, with the receive
// port's CTS following the recording tick by tick and the receive windows
// drawn. Simulated time runs as fast as the machine can compute it; the
// copy is the receiver's, collected as it is told.
#include "station/offline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_port.h"
#include "audio/cw_audio.h"
#include "audio/tone_detector.h"
#include "core/layout.h"
#include "core/ports.h"
#include "core/screen.h"
#include "core/start_values.h"
#include "core/station_state.h"
#include "files/buffer_files.h"
#include "platform/audio_file.h"
#include "platform/cp437.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "receiver/audio_decoder.h"
#include "receiver/decoder.h"
#include "receiver/receiver.h"
#include "receiver/sampler.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/command_line.h"
#include "station/startup.h"
#include "station/tick.h"

namespace {

// --- the TEXT stream --------------------------------------------------------

void CollectText(void* copy, const uint8_t* text, int count) {
  static_cast<std::string*>(copy)->append(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
}

// --- the receive line -------------------------------------------------------

// The receive line of a decode: the recording played as it is read. After
// each piece of the file the ticks it has come to are run, so only the
// runs from the tick being run to the end of that piece are held.
class DecodedLine final : public sim::RecordedLine {
 public:
  explicit DecodedLine(std::string& copy) : copy_(copy) {}
  void PieceRead() override { RunTo(KnownTicks()); }
  // Runs the ticks after those run so far, up to tick number ticks of the
  // recording.
  void RunTo(uint64_t ticks) {
    while (done_ < ticks) {
      constexpr uint64_t TicksAtATime = 65536;
      int chunk = static_cast<int>(ticks - done_ < TicksAtATime ? ticks - done_ : TicksAtATime);
      // A character takes at least four samples (a mark and the three
      // spaces that end it) and writes at most four cells with its word
      // blank; with samples at least four ticks apart that is a cell per
      // four ticks, and one character begun before. Room for that is made
      // ahead, so the tick's appends do not allocate.
      size_t room = static_cast<size_t>(chunk) / 4 + 16;
      if (copy_.capacity() - copy_.size() < room) copy_.reserve(copy_.size() + room + copy_.size() / 2);
      RunTicks(chunk);
      done_ += static_cast<uint64_t>(chunk);
    }
  }

 private:
  std::string& copy_;
  uint64_t done_ = 0;
};

DecodedLine* line = nullptr;
uint64_t firstTick = 0;
SerialPort linePort;

// The status lines of COM3 follow the recording, as the simulated port
// makes them; the tick being run is the one RunTicks has just counted.
uint8_t RecordedStatus(SerialPort port) {
  if (port != linePort) return port.StatusLines();
  return line->ToneAtTick(TickNumber() - firstTick) ? 0xF0 : 0x00;
}

// The same told ahead, so that the tick runs only where the line changes
// or the receiver has work.
bool RecordedForecast(SerialPort port, uint64_t tick, uint8_t& value, uint64_t& steadyThrough) {
  if (port != linePort) return port.ForecastStatusLines(tick, value, steadyThrough);
  uint64_t k = tick - firstTick;
  if (!line->Tells(k)) return false;
  uint64_t steady = line->SteadyThroughTick(k);
  value = line->ToneAtTick(k) ? 0xF0 : 0x00;
  steadyThrough = steady > UINT64_MAX - firstTick ? UINT64_MAX : steady + firstTick;
  return true;
}

// The status lines of COM3 follow the tone detector's decision.
const audio::ToneDetector* lineDetector = nullptr;

uint8_t DetectedStatus(SerialPort port) {
  if (port != linePort) return port.StatusLines();
  return lineDetector->Tone() ? 0xF0 : 0x00;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string ScreenAsText() {
  std::string text;
  for (int row = 0; row < ScreenRows; row++) {
    for (int column = 0; column < ScreenColumns; column++)
      AppendUtf8(text, platform::Cp437ToUnicode(GetCell(column, row).ch));
    text += '\n';
  }
  return text;
}

// --- command lines ----------------------------------------------------------

const char decodeUsage[] =
    "Usage: tonekey decode [--manual] [--slow] [--period N] [--wordsep N] [--screen] FILE\n"
    "       tonekey decode --audio [--pitch HZ] [--channel C] [--line-decoder]\n"
    "                      [options] AUDIOFILE\n"
    "Decodes a recording of the receive line (+N tone for N ms, -N silence for N ms)\n"
    "as the station receives it on COM3's CTS, and writes the TEXT window's copy.\n"
    "  --audio      the file is receiver audio (WAV, FLAC, OGG, ...; 8..192 kHz),\n"
    "               heard through the tone detector and the audio decoder\n"
    "  --line-decoder  with --audio: the detector's decision read as COM3's CTS\n"
    "               by the station's receive chain instead of the audio decoder\n"
    "  --pitch HZ   the tone's pitch, 300..1500 (default: found and tracked)\n"
    "  --channel C  the channel of a stereo file heard: left, right or mix (the\n"
    "               default, the mean of its channels)\n"
    "  --manual     MANUAL synchro (the sample period stays as it starts)\n"
    "  --slow       AUTO S synchro (single steps) instead of AUTO F\n"
    "  --period N   ticks per sample at the start, 1..1000 (default 10)\n"
    "  --wordsep N  space samples that end a word, 3..20 (default 7)\n"
    "  --screen     also print the final 80x25 screen\n";

const char makeUsage[] =
    "Usage: tonekey make-recording --text TEXT [--wpm N] [--variation P] [--seed S]\n"
    "                              [--lead MS] [--tail MS] [--output FILE]\n"
    "       tonekey make-recording --audio OUT.wav --text TEXT [--pitch HZ] [--rate R]\n"
    "                              [--snr DB] [--qsb DEPTH] [--qrm DB] [options]\n"
    "Keys TEXT as Morse into a recording of the receive line, or as audio.\n"
    "  --text TEXT    letters, digits, . , ? / = - + ' ( ) : ; \" @ and blanks;\n"
    "                 prosigns in angle brackets: <AR> <SK> <KN> <BK> ...\n"
    "  --wpm N        speed in words per minute, 5..60, PARIS timing (default 20)\n"
    "  --variation P  each element and gap varies at random by up to P percent,\n"
    "                 0..50 (default 0)\n"
    "  --seed S       seed of the variation (default 1)\n"
    "  --lead MS      silence before the text (default 500)\n"
    "  --tail MS      silence after the text (default 2000)\n"
    "  --output FILE  where to write the recording (default standard output)\n"
    "  --audio FILE   write 16-bit mono WAV audio instead\n"
    "  --pitch HZ     the tone's pitch, 300..1500 (default 700)\n"
    "  --rate R       frames a second, 8000..192000 (default 8000)\n"
    "  --snr DB       white noise: tone power over noise power in 2500 Hz\n"
    "  --qsb DEPTH    slow fading, the amplitude dipping by DEPTH (0..1) every 10 s\n"
    "  --qrm DB       a second station 150 Hz above, DB weaker\n";

// What was typed reaches message through ShownName.
int UsageError(const char* usage, const std::string& message) {
  std::fprintf(stderr, "tonekey: %s\n%s", message.c_str(), usage);
  return 2;
}

}  // namespace

void SetReceiveStartValues(const DecodeOptions& options) {
  SetStartValues();
  ListenToStationReceiver();
  stationReceiver.fastSynchro = !options.slow;
  stationReceiver.autoSynchro = !options.manual;
  stationReceiver.wordSeparation = static_cast<uint8_t>(options.wordSeparation);
  stationReceiver.samplePeriod = static_cast<int16_t>(options.period);
}

void DrawReceiveScreen(const DecodeOptions& options) {
  CursorOff();
  ClrScr();
  DrawMainScreen();
  DrawMacroLabels(false);
  DrawBufferBoxes(false);
  DrawStatusLine();
  // The synchro field as the options left it.
  UseArea(StatusArea);
  TextColor(15);
  GotoXY(StatusField(SynchroColumn), 1);
  WriteText(options.manual ? "MANUAL" : options.slow ? "AUTO S" : "AUTO F");
  UseArea(FullScreen);
}

std::string Cp437ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) AppendUtf8(out, platform::Cp437ToUnicode(ch));
  return out;
}

std::string NormalizeCopy(const std::string& copy) {
  std::string out;
  bool blank = false;
  for (char ch : copy) {
    if (ch == ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

std::string ExpectedCopy(const std::string& text) {
  std::vector<std::string> characters;
  std::string error;
  if (!sim::TextToElements(text, characters, error)) return "";
  std::string copy;
  for (const std::string& character : characters) {
    if (character == " ") {
      copy += ' ';
      continue;
    }
    // The character's code: a dot one mark position, a dash three, one
    // space position between elements; position n is bit n - 1.
    uint64_t code = 0;
    int position = 0;
    for (size_t e = 0; e < character.size(); e++) {
      if (e > 0) position++;
      int length = character[e] == '-' ? 3 : 1;
      for (int i = 0; i < length; i++, position++)
        if (position < 32) code |= uint64_t{1} << position;
    }
    BoundedText<3> shown = CodeText(static_cast<MorseCode>(code));
    copy.append(reinterpret_cast<const char*>(shown.chars), shown.length);
  }
  return NormalizeCopy(copy);
}

bool DecodeRecordingFile(const std::string& path, const DecodeOptions& options, std::string& copy,
                         std::string* screen, std::string& error) {
  // COM3's status lines follow the recording tick by tick, as the
  // simulated port of a recorded line makes them. The file is read once,
  // and decoded as it is read; whatever happens to it afterwards, the
  // decode ran on what was read.
  ClearStationState();
  StartHeadless({{"sim", "sim", "sim"}});
  SetReceiveStartValues(options);
  DrawReceiveScreen(options);

  copy.clear();
  ReceivedText copier(CollectText, &copy);
  stationReceiver.Listen(&copier);
  DecodedLine recorded(copy);
  line = &recorded;
  linePort = station.rxPort;
  readReceiveStatus = RecordedStatus;
  receiveStatusForecast = {RecordedStatus, RecordedForecast};

  InstallStationTick();
  firstTick = TickNumber();
  bool read = sim::ReadRecordingFile(path, recorded, error);
  if (read) {
    recorded.Finish();
    recorded.RunTo(recorded.KnownTicks());
  }

  readReceiveStatus = ReadPortStatus;
  receiveStatusForecast = portStatusForecast;
  line = nullptr;
  stationReceiver.StopListening(&copier);
  if (read && screen) *screen = ScreenAsText();
  StopHeadless();
  // Nothing is decoded from a file that could not be read whole.
  if (!read) copy.clear();
  return read;
}

namespace {

// The next frames of an audio file into frames, their count returned (0
// at its end).
struct NextFrames {
  std::function<int()> read;
  const float* frames;
};

// decode --audio --line-decoder: the detector's decision read as COM3's
// status lines, tick by tick, through the station's receive chain.
void HearAsStatusLine(audio::ToneDetector& detector, const NextFrames& next, int rate, std::string& copy) {
  const float* frames = next.frames;
  lineDetector = &detector;
  linePort = station.rxPort;
  readReceiveStatus = DetectedStatus;
  InstallTick(TimerInterrupt);

  // Tick k reads the decision on the audio up to k * 4369 / 1193182 s,
  // and is run when the file holds that much: the file is read to its
  // end, whatever its header said of its length.
  int64_t fed = 0;
  int have = 0, used = 0;
  const uint64_t perTick = static_cast<uint64_t>(rate) * TimerDivisor;
  for (uint64_t k = 1;; k++) {
    const uint64_t reach = k * perTick;
    const int64_t due = static_cast<int64_t>(reach / TimerClock);
    // The frames the tick needs: its audio, and the frame its time falls
    // in when that is not on a frame's start.
    const int64_t needed = due + (reach % TimerClock != 0 ? 1 : 0);
    bool ended = false;
    while (fed < needed) {
      if (used == have) {
        have = next.read();
        used = 0;
        if (have == 0) {
          ended = true;
          break;
        }
      }
      if (fed == due) break;  // only the frame after is wanted, and it is there
      int n = static_cast<int>(std::min<int64_t>(due - fed, have - used));
      detector.Process(frames + used, n);
      used += n;
      fed += n;
    }
    if (ended) break;
    detector.SetElementTicks(stationReceiver.samplePeriod);
    // A tick writes a few cells at most; room for them is made ahead, so
    // its appends do not allocate.
    if (copy.capacity() - copy.size() < 16) copy.reserve(copy.size() + 4096 + copy.size() / 2);
    RunTicks(1);
  }

  readReceiveStatus = ReadPortStatus;
  lineDetector = nullptr;
}

// decode --audio: the detector's blocks, as they are heard, fed to an audio
// decoder that tells the station receiver's consumers (the copy, the
// receive windows), a few thousand blocks at a time.
void HearThroughAudioDecoder(audio::ToneDetector& detector, const NextFrames& next, const DecodeOptions& options,
                             std::string& copy) {
  AudioDecoder decoder;
  decoder.Start(detector.SecondsPerBlock());
  decoder.Listen(&stationReceiver.Consumers());
  struct Heard {
    std::vector<AudioBlock> blocks;
    AudioDecoder* decoder;
    std::string* copy;
    // What is held, fed: with room made ahead in the copy (a character
    // takes several blocks), so that the consumers' appends do not
    // allocate.
    void Feed() {
      if (blocks.empty()) return;
      size_t room = blocks.size() + 64;
      if (copy->capacity() - copy->size() < room) copy->reserve(copy->size() + room + copy->size() / 2);
      decoder->Feed(blocks.data(), static_cast<int>(blocks.size()));
      blocks.clear();
    }
  } heard{{}, &decoder, &copy};
  constexpr size_t HeldBlocks = 4096;
  heard.blocks.reserve(HeldBlocks);
  detector.SetBlockSink(
      [](void* context, const AudioBlock& block) {
        auto& into = *static_cast<Heard*>(context);
        into.blocks.push_back(block);
        if (into.blocks.size() == HeldBlocks) into.Feed();
      },
      &heard);
  detector.SetElementTicks(options.period);
  for (int n; (n = next.read()) > 0;) {
    detector.Process(next.frames, n);
    heard.Feed();
    detector.SetElementTicks(DetectorElementTicks(decoder.WordsPerMinute(), options.period));
  }
  decoder.Finish();
  detector.SetBlockSink(nullptr, nullptr);
  decoder.StopListening(&stationReceiver.Consumers());
}

}  // namespace

bool DecodeAudioFile(const std::string& path, const DecodeOptions& options, int pitch, std::string& copy,
                     std::string* screen, std::string& error, platform::AudioChannel channel) {
  platform::AudioFileReader file;
  if (!file.Open(path, error, channel, true)) return false;
  const int rate = file.Rate();
  constexpr int Block = 4096;
  std::vector<float> block(Block);
  audio::ToneDetector detector;
  if (!detector.Start(rate, pitch, error)) {
    error = path + ": " + error;
    return false;
  }
  // The audio looked ahead at, kept when the file is a pipe that cannot be
  // read twice: it is heard again from here before the rest is read.
  std::vector<float> ahead;
  size_t replayed = 0;
  if (pitch == 0) {
    // Looking ahead: the pitch the search settles on (found, then followed
    // for a few seconds) is where the search starts, so the first
    // characters are not lost to it. Only the first seconds are read twice,
    // or the first half minute when no tone stands out in them.
    audio::ToneDetector looking;
    looking.Start(rate, 0, error);
    const int64_t span = int64_t{30} * rate, settle = int64_t{3} * rate;
    int64_t found = -1;  // frames read when the pitch was found
    for (int64_t fed = 0; fed < span && (found < 0 || fed - found < settle);) {
      int n = file.Read(block.data(), Block);
      if (n == 0) break;
      looking.Process(block.data(), n);
      if (!file.Seekable()) ahead.insert(ahead.end(), block.begin(), block.begin() + n);
      fed += n;
      if (found < 0 && looking.PitchHz() > 0) found = fed;
    }
    if (looking.PitchHz() > 0) detector.SeedPitch(looking.PitchHz());
    if (file.Seekable() && !file.Rewind()) {
      error = path + ": cannot be read twice (it does not seek)";
      return false;
    }
  }
  // The next frames into block: those kept first, then the file's.
  auto next = [&]() {
    if (replayed < ahead.size()) {
      size_t n = std::min<size_t>(Block, ahead.size() - replayed);
      std::copy(ahead.begin() + static_cast<std::ptrdiff_t>(replayed),
                ahead.begin() + static_cast<std::ptrdiff_t>(replayed + n), block.begin());
      replayed += n;
      return static_cast<int>(n);
    }
    return file.Read(block.data(), Block);
  };

  ClearStationState();
  StartHeadless({{"sim", "sim", "sim"}});
  SetReceiveStartValues(options);
  DrawReceiveScreen(options);
  copy.clear();
  ReceivedText copier(CollectText, &copy);
  stationReceiver.Listen(&copier);
  const NextFrames frames{next, block.data()};
  if (options.lineDecoder)
    HearAsStatusLine(detector, frames, rate, copy);
  else
    HearThroughAudioDecoder(detector, frames, options, copy);
  stationReceiver.StopListening(&copier);
  if (screen) *screen = ScreenAsText();
  StopHeadless();
  // A pipe is known to be cut short only once it has ended: then nothing
  // is decoded from it, as from a file cut short.
  if (!file.Seekable() && file.Frames() >= 0 && file.FramesRead() < file.Frames()) {
    copy.clear();
    if (screen) screen->clear();
    error = platform::ShownName(path) + ": is cut short: its header promises more audio than it holds";
    return false;
  }
  return true;
}

int DecodeMain(int argc, char** argv) {
  DecodeOptions options;
  bool withScreen = false, isAudio = false, channelGiven = false;
  long pitch = 0;
  platform::AudioChannel channel = platform::AudioChannel::Mix;
  std::string path;
  Arguments args(argc, argv, 2);
  while (args.Next()) {
    const std::string& arg = args.Arg();
    long value = 0;
    if (args.IsHelp()) {
      PutStandardOutput(decodeUsage);
      return 0;
    } else if (arg == "--manual") {
      options.manual = true;
    } else if (arg == "--slow") {
      options.slow = true;
    } else if (arg == "--screen") {
      withScreen = true;
    } else if (arg == "--audio") {
      isAudio = true;
    } else if (arg == "--line-decoder") {
      options.lineDecoder = true;
    } else if (arg == "--pitch") {
      const char* following = args.TakeFollowing();
      if (!following) return UsageError(decodeUsage, arg + " needs a number");
      if (!WholeNumberIn(following, 300, 1500, pitch))
        return UsageError(decodeUsage, "--pitch takes a whole number of Hz in 300..1500, not '" +
                                           std::string(following) + "'");
    } else if (arg == "--channel") {
      const char* following = args.TakeFollowing();
      if (!following) return UsageError(decodeUsage, arg + " needs left, right or mix");
      if (!platform::ParseAudioChannel(following, channel))
        return UsageError(decodeUsage,
                          "--channel takes left, right or mix, not '" + platform::ShownName(following) + "'");
      channelGiven = true;
    } else if (arg == "--period" || arg == "--wordsep") {
      bool period = arg == "--period";
      const char* following = args.TakeFollowing();
      if (!following) return UsageError(decodeUsage, arg + " needs a number");
      if (!WholeNumberIn(following, period ? 1 : 3, period ? 1000 : 20, value))
        return UsageError(decodeUsage, arg + " takes a whole number in " + (period ? "1..1000" : "3..20") +
                                           ", not '" + platform::ShownName(following) + "'");
      (period ? options.period : options.wordSeparation) = static_cast<int>(value);
    } else if (args.IsOption()) {
      return UsageError(decodeUsage, "unknown option '" + platform::ShownName(arg) + "'");
    } else if (!path.empty()) {
      return UsageError(decodeUsage, "one recording at a time ('" + platform::ShownName(path) + "' and '" +
                                                       platform::ShownName(arg) + "' were named)");
    } else {
      path = arg;
    }
  }
  if (path.empty()) return UsageError(decodeUsage, "decode needs the recording to decode");
  if (pitch != 0 && !isAudio) return UsageError(decodeUsage, "--pitch applies to --audio files only");
  if (channelGiven && !isAudio) return UsageError(decodeUsage, "--channel applies to --audio files only");
  if (options.lineDecoder && !isAudio)
    return UsageError(decodeUsage, "--line-decoder applies to --audio files only");

  std::string copy, screen, error;
  bool decoded = isAudio ? DecodeAudioFile(path, options, static_cast<int>(pitch), copy, withScreen ? &screen : nullptr, error,
                                           channel)
                         : DecodeRecordingFile(path, options, copy, withScreen ? &screen : nullptr, error);
  if (!decoded) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    return 2;
  }
  std::string out = Cp437ToUtf8(copy);
  out += '\n';
  if (withScreen) out += screen;
  PutStandardOutput(out);
  return 0;
}

int MakeRecordingMain(int argc, char** argv) {
  std::string text, output, audioPath;
  bool haveText = false;
  audio::CwAudioOptions sound;
  bool withQrm = false;
  sim::CwKeying keying;
  long seed = 1;
  double lead = 500, tail = 2000;
  Arguments args(argc, argv, 2);
  while (args.Next()) {
    const std::string& arg = args.Arg();
    if (args.IsHelp()) {
      PutStandardOutput(makeUsage);
      return 0;
    }
    // Every option takes a value.
    const char* value = args.TakeFollowing();
    if (!value)
      return UsageError(makeUsage, arg[0] == '-' ? platform::ShownName(arg) + " needs a value"
                                                 : "unexpected '" + platform::ShownName(arg) + "'");
    bool ok = true;
    if (arg == "--text") {
      text = value;
      haveText = true;
    } else if (arg == "--wpm") {
      ok = NumberIn(value, 5, 60, keying.wpm);
    } else if (arg == "--variation") {
      ok = NumberIn(value, 0, 50, keying.variationPercent);
    } else if (arg == "--seed") {
      ok = WholeNumberIn(value, 0, 4294967295L, seed);
    } else if (arg == "--lead") {
      ok = NumberIn(value, 0, 600000, lead);
    } else if (arg == "--tail") {
      ok = NumberIn(value, 0, 600000, tail);
    } else if (arg == "--output") {
      output = value;
    } else if (arg == "--audio") {
      audioPath = value;
    } else if (arg == "--pitch") {
      ok = NumberIn(value, 300, 1500, sound.pitch);
    } else if (arg == "--rate") {
      long rate = 0;
      ok = WholeNumberIn(value, platform::MinimumAudioRate, platform::MaximumAudioRate, rate);
      sound.rate = static_cast<int>(rate);
    } else if (arg == "--snr") {
      ok = NumberIn(value, -40, 100, sound.snrDb);
    } else if (arg == "--qsb") {
      ok = NumberIn(value, 0, 1, sound.qsbDepth);
    } else if (arg == "--qrm") {
      ok = NumberIn(value, 0, 60, sound.qrmDb);
      withQrm = true;
    } else {
      return UsageError(makeUsage, "unknown option '" + platform::ShownName(arg) + "'");
    }
    if (!ok) return UsageError(makeUsage, "'" + platform::ShownName(value) + "' is not a valid value for " + arg);
  }
  if (!haveText) return UsageError(makeUsage, "make-recording needs --text");

  sim::Recording recording;
  sim::CwGenerator generator(static_cast<uint32_t>(seed));
  std::string error;
  generator.Silence(lead, recording);
  if (!generator.Key(text, keying, recording, error)) {
    std::fprintf(stderr, "tonekey: --text: %s\n", error.c_str());
    return 2;
  }
  generator.Silence(tail, recording);

  if (!audioPath.empty()) {
    if (!output.empty()) return UsageError(makeUsage, "--audio and --output each name the output; choose one");
    // The second station calls CQ at a speed of its own while the first one
    // sends.
    sim::Recording interference;
    if (withQrm) {
      sim::CwGenerator other(static_cast<uint32_t>(seed) + 1);
      sim::CwKeying otherKeying = keying;
      otherKeying.wpm = keying.wpm * 0.8 + 3;
      other.Silence(lead, interference);
      while (interference.LengthNanoseconds() < recording.LengthNanoseconds() - static_cast<int64_t>(tail * 1e6))
        other.Key("CQ CQ DE QX7QRM QX7QRM K ", otherKeying, interference, error);
      sound.interference = &interference;
    }
    sound.seed = static_cast<uint32_t>(seed);
    // The tone is made quieter when the noise asked for would clip.
    sound.level = audio::LevelWithHeadroom(sound.rate, sound.snrDb);
    audio::CwAudio source(recording, sound);
    if (!platform::WriteAudioFile(audioPath, sound.rate, false,
                                  [&](float* out, int count) { return source.Next(out, count); }, error)) {
      std::fprintf(stderr, "tonekey: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }

  std::string comment = text;
  for (char& ch : comment)
    if (ch == '\n' || ch == '\r') ch = ' ';
  char header[160];
  std::snprintf(header, sizeof header, "# tonekey make-recording: %g wpm, variation %g%%, seed %ld\n", keying.wpm,
                keying.variationPercent, seed);
  std::string contents = header + ("# " + comment + "\n") + recording.ToText();

  if (output.empty()) {
    PutStandardOutput(contents);
    return 0;
  }
  if (!sim::WriteRecordingFile(output, contents, error)) {
    std::fprintf(stderr, "tonekey: --output: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
