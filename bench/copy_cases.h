// The audio copy benchmark's material: its conditions, the QSO texts, the
// keying and audio of one recording, the copies of the station, of
// multimon-ng and of the genie (bench/genie.h), and the scores. Shared by
// bench/audio_copy.cc and the short copy test of the unit tests, so both
// hear the same audio.
//
// A recording is a made-up QSO (calls with the QX prefix, RST, name, QTH,
// Q codes, numbers; one of three texts, by seed) after an unscored
// "VVV VVV VVV " preamble, with 0.5 s of silence before and 2 s after,
// keyed by sim::CwGenerator, sounded at 600 Hz by audio::CwAudio in white
// noise at a ratio taken in 2500 Hz. The keying and the noise depend on
// the condition and the seed, not on the ratio: a seed's recordings at two
// ratios are the same audio with the noise scaled, so a search over the
// ratio sees the error rate fall steadily with it. Scores: the edit
// distance of the text as it should show against the end of the copy, the
// start free (the preamble and the lock), over the text's length, at most
// 100 % a recording.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/cw_audio.h"
#include "bench/bench.h"
#include "bench/genie.h"
#include "platform/audio_file.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace bench {

struct CopyCondition {
  std::string id;  // the summary keys' part: "20_8k", "hand20", ...
  std::string what;
  double wpm = 20;
  int rate = 8000;
  // Each element and gap varied by up to this many percent.
  double variation = 10;
  // A hand sender's proportions for the over as well (sim::HandKeying).
  bool hand = false;
  double qsbDepth = 0, qsbHz = 0.1;
  // The speed after the middle of the text; 0 keeps wpm.
  double changeToWpm = 0;
  // A second station 6 dB below, 150 Hz above, calling CQ at a speed of
  // its own.
  bool qrm = false;
};

constexpr double CopyPitch = 600;
constexpr int PeerRate = 22050;  // multimon-ng's raw input
inline const char* const CopyPreamble = "VVV VVV VVV ";
inline const char* const copyTexts[] = {
    "QY7XYZ DE QX2ABC QX2ABC GM OM ES TNX FER CALL UR RST 579 579 NAME IS TOM TOM QTH RIVERTON RIVERTON "
    "RIG 100 W ANT DIPOLE UP 12 M WX CLOUDY ES 9 C SO HW CPY? QY7XYZ DE QX2ABC KN QX2ABC DE QY7XYZ R FB TOM "
    "UR 559 QTH MILLBROOK NAME ED",
    "QX5KJT DE QX9RD R R TNX FB RPRT UR 449 449 QSB NAME HR ANNA ANNA QTH NR LAKEFORD LOC JO41 PWR 5 W "
    "VERTICAL QRN HVY PSE QRS QSL VIA BURO 73 ES GL OM QX5KJT DE QX9RD <SK> QX9RD DE QX5KJT TU ANNA 73 CUAGN "
    "QRT",
    "QX8ZZ/P DE QX3MW GE OM UR 599 5NN QTH HILLSIDE OP JOE JOE QRL? NR 217 RIG FT 450 ANT YAGI 3 EL "
    "WX SUNNY 24 C QRU? TU FER QSO 73 QX8ZZ/P DE QX3MW <AR> QRZ? QX3MW DE QX6BQ/M QX6BQ/M 5NN 5NN NR 218 "
    "QSY 7025 K",
};

// A recording of a condition, ready to be sounded at any ratio.
struct CopySignal {
  std::string text;       // scored
  std::string reference;  // the text as the TEXT window should show it
  sim::Recording keying, interference;
  std::vector<GenieSlot> grid;
  uint32_t key = 0;
  // Where in reference the speed changes (its first character at the new
  // speed); reference.size() when it does not.
  size_t changeAt = 0;
};

inline uint32_t CopyKey(const CopyCondition& c, int seed) {
  // FNV-1a over the keying's parameters (not the rate: the 8 and 48 kHz
  // rows hear the same keying and noise seed).
  char parameters[128];
  std::snprintf(parameters, sizeof parameters, "%g/%g/%d/%g/%g/%g/%d/%d", c.wpm, c.variation, c.hand, c.qsbDepth, c.qsbHz,
                c.changeToWpm, c.qrm, seed);
  uint32_t h = 2166136261u;
  for (const char* p = parameters; *p; p++) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return h;
}

inline bool MakeCopySignal(const CopyCondition& c, int seed, CopySignal& out, std::string& error) {
  out = CopySignal{};
  out.text = copyTexts[(seed - 1) % static_cast<int>(std::size(copyTexts))];
  out.reference = ExpectedCopy(out.text);
  out.key = CopyKey(c, seed);
  sim::CwKeying keying;
  if (c.hand) {
    keying = sim::HandKeying(c.wpm, c.variation, out.key + 2);
  } else {
    keying.wpm = c.wpm;
    keying.variationPercent = c.variation;
  }
  out.changeAt = out.reference.size();
  if (c.changeToWpm > 0) {
    // At the word gap nearest the middle of the text.
    size_t middle = out.reference.find(' ', out.reference.size() / 2);
    int words = 0;
    for (const char* p = CopyPreamble; *p; p++) words += *p == ' ';
    words += static_cast<int>(std::count(out.reference.begin(), out.reference.begin() + static_cast<long>(middle), ' ')) + 1;
    keying.changeToWpm = c.changeToWpm;
    keying.changeAtWord = words;
    out.changeAt = middle + 1;
  }
  sim::CwGenerator generator(out.key);
  std::string keyed = std::string(CopyPreamble) + out.text;
  generator.Silence(500, out.keying);
  if (!generator.Key(keyed, keying, out.keying, error)) return false;
  generator.Silence(2000, out.keying);
  out.grid = GenieGrid(out.keying, keyed, error);
  if (out.grid.empty()) return false;
  if (c.qrm) {
    sim::CwGenerator other(out.key + 1);
    sim::CwKeying otherKeying;
    otherKeying.wpm = c.wpm * 0.8 + 3;
    otherKeying.variationPercent = c.variation;
    other.Silence(300, out.interference);
    while (out.interference.LengthNanoseconds() < out.keying.LengthNanoseconds())
      if (!other.Key("CQ CQ DE QX7QRM QX7QRM K ", otherKeying, out.interference, error)) return false;
  }
  return true;
}

inline audio::CwAudioOptions CopyAudioOptions(const CopyCondition& c, const CopySignal& signal, double snrDb,
                                              int rate) {
  audio::CwAudioOptions options;
  options.rate = rate;
  options.pitch = CopyPitch;
  options.snrDb = snrDb;
  options.level = audio::LevelWithHeadroom(rate, snrDb);
  options.qsbDepth = c.qsbDepth;
  options.qsbHz = c.qsbHz;
  options.seed = signal.key;
  if (c.qrm) {
    options.interference = &signal.interference;
    options.qrmDb = 6;
    options.level *= 0.7;  // room for the second tone
  }
  return options;
}

inline std::vector<float> CopyAudio(const sim::Recording& keying, const audio::CwAudioOptions& options) {
  audio::CwAudio source(keying, options);
  std::vector<float> samples(static_cast<size_t>(source.TotalSamples()));
  size_t at = 0;
  while (int n = source.Next(samples.data() + at, static_cast<int>(std::min<size_t>(4096, samples.size() - at))))
    at += static_cast<size_t>(n);
  samples.resize(at);
  return samples;
}

inline bool WriteSamples(const std::string& path, int rate, bool raw, const std::vector<float>& samples,
                         std::string& error) {
  size_t at = 0;
  auto source = [&](float* out, int count) {
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), samples.size() - at));
    std::copy_n(samples.data() + at, n, out);
    at += static_cast<size_t>(n);
    return n;
  };
  unlink(path.c_str());
  return platform::WriteAudioFile(path, rate, raw, source, error);
}

// The station's copy of samples (written to wav first), normalized; the
// pitch searched for, as an operator runs decode --audio.
inline bool StationCopy(const std::vector<float>& samples, int rate, const std::string& wav, bool lineDecoder,
                        std::string& copy, std::string& error) {
  if (!WriteSamples(wav, rate, false, samples, error)) return false;
  DecodeOptions options;
  options.lineDecoder = lineDecoder;
  if (!DecodeAudioFile(wav, options, 0, copy, nullptr, error)) return false;
  copy = NormalizeCopy(copy);
  return true;
}

// multimon-ng's MORSE_CW copy of samples at its own rate, normalized and
// in capitals; false when it cannot be run.
inline bool PeerCopy(const std::vector<float>& samples, const std::string& raw, std::string& copy,
                     std::string& error) {
  if (!WriteSamples(raw, PeerRate, true, samples, error)) return false;
  std::string command = "multimon-ng -q -t raw -a MORSE_CW '" + raw + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    error = "multimon-ng cannot be started";
    return false;
  }
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) {
    error = "multimon-ng failed";
    return false;
  }
  for (char& ch : out) {
    if (ch == '\n' || ch == '\r') ch = ' ';
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  copy = NormalizeCopy(out);
  return true;
}

// The genie's copy of samples made with options from signal.
inline std::string GenieCopyOf(const std::vector<float>& samples, const sim::Recording& keying,
                               const audio::CwAudioOptions& options, const std::vector<GenieSlot>& grid) {
  audio::CwAudio fading(keying, options);  // for its fade alone
  return GenieCopy(samples, options.rate, options.pitch, options.level, [&](int64_t n) { return fading.Fade(n); },
                   grid);
}

// The character error rate of copy against reference, percent.
inline double CopyErrorRate(const std::string& reference, const std::string& copy) {
  return 100 * std::min(1.0, static_cast<double>(SuffixDistance(reference, copy)) /
                                 static_cast<double>(reference.size()));
}

// The edits of the best alignment of reference against a suffix of copy
// (as SuffixDistance), counted at the reference's positions: a character
// changed or dropped at its own, one added at the next character's.
inline std::vector<int> ErrorsAlong(const std::string& reference, const std::string& copy) {
  const size_t n = reference.size(), m = copy.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = 1; i <= n; i++) {
    d[i][0] = i;
    for (size_t j = 1; j <= m; j++)
      d[i][j] = std::min({d[i - 1][j - 1] + (reference[i - 1] == copy[j - 1] ? 0 : 1), d[i - 1][j] + 1, d[i][j - 1] + 1});
  }
  std::vector<int> errors(n + 1, 0);
  size_t i = n, j = m;
  while (i > 0) {
    if (j > 0 && d[i][j] == d[i - 1][j - 1] + (reference[i - 1] == copy[j - 1] ? 0 : 1)) {
      if (reference[i - 1] != copy[j - 1]) errors[i - 1]++;
      i--;
      j--;
    } else if (d[i][j] == d[i - 1][j] + 1) {
      errors[i - 1]++;
      i--;
    } else {
      errors[i]++;
      j--;
    }
  }
  return errors;
}

// The characters lost at a change of speed: the edits at the twelve
// characters of reference from at on.
inline int LostAtChange(const std::string& reference, const std::string& copy, size_t at) {
  std::vector<int> errors = ErrorsAlong(reference, copy);
  int lost = 0;
  for (size_t i = at; i < std::min(errors.size(), at + 12); i++) lost += errors[i];
  return lost;
}

}  // namespace bench
