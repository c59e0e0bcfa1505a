// Copy in noise: the character error rate of decode --audio beside
// multimon-ng's MORSE_CW decoder on the same audio, over speeds and
// signal-to-noise ratios; the ratio at which each reaches 5 %; a row with
// fading and one with a second station; and the characters each writes
// per minute of noise alone.
//
// The audio is make-recording's (audio/cw_audio.h: a tone at 700 Hz with
// 10 % timing variation in white noise, the ratio taken in 2500 Hz, the
// tone made quieter so the noise does not clip) at 22050 Hz, written once
// as a WAV file for the station (station/offline.h's DecodeAudioFile, the
// pitch searched for) and once as raw 16-bit samples for
// `multimon-ng -q -t raw -a MORSE_CW FILE`. Each recording is a preamble of
// V groups (time to lock, free in the score) and a short text; the error
// rate is the edit distance of the text as it should show against the end
// of the copy, over the text's length, at most 100 % a recording.
//
//   audio_copy [--quick] [--seeds N] [--speeds W,W,...] [--snrs DB,DB,...]
// --quick: 15, 25 and 35 WPM at +10, 0 and -6 dB, one seed a cell;
// --speeds and --snrs: other rows and columns (highest ratio first).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/cw_audio.h"
#include "bench/bench.h"
#include "platform/audio_file.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace {

constexpr int Rate = 22050;

const char* const texts[] = {
    "CQ CQ DE QX2ABC QX2ABC K",
    "QY7XYZ DE QX2ABC GM UR RST 579 NAME TOM",
    "QTH RIVERTON RIG 100 W WX CLOUDY 9 C",
};

std::string directory;

// "15,20,25" as numbers; empty when one is not a number.
std::vector<double> Numbers(const char* list) {
  std::vector<double> out;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p || (*end && *end != ',')) return {};
    out.push_back(v);
    p = *end ? end + 1 : end;
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

struct Copies {
  std::string station, peer;
};

// Writes the audio of keying (and interference) in both forms and decodes
// it with both.
bool DecodeBoth(const sim::Recording& keying, const audio::CwAudioOptions& options, Copies& copies) {
  std::vector<float> samples;
  {
    audio::CwAudio source(keying, options);
    samples.resize(static_cast<size_t>(source.TotalSamples()));
    size_t at = 0;
    while (int n = source.Next(samples.data() + at, static_cast<int>(std::min<size_t>(4096, samples.size() - at))))
      at += static_cast<size_t>(n);
    samples.resize(at);
  }
  std::string wav = directory + "/audio.wav", raw = directory + "/audio.raw", error;
  for (bool isRaw : {false, true}) {
    size_t at = 0;
    auto source = [&](float* out, int count) {
      int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), samples.size() - at));
      std::copy_n(samples.data() + at, n, out);
      at += static_cast<size_t>(n);
      return n;
    };
    if (!platform::WriteAudioFile(isRaw ? raw : wav, Rate, isRaw, source, error)) {
      std::fprintf(stderr, "audio_copy: %s\n", error.c_str());
      return false;
    }
  }
  if (!DecodeAudioFile(wav, DecodeOptions{}, 0, copies.station, nullptr, error)) {
    std::fprintf(stderr, "audio_copy: %s\n", error.c_str());
    return false;
  }
  copies.station = NormalizeCopy(copies.station);
  std::string command = "multimon-ng -q -t raw -a MORSE_CW '" + raw + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) {
    std::fprintf(stderr, "audio_copy: multimon-ng failed\n");
    return false;
  }
  for (char& ch : out)
    if (ch == '\n' || ch == '\r') ch = ' ';
  copies.peer = NormalizeCopy(Upper(out));
  return true;
}

struct Rates {
  double station = 0, peer = 0;  // percent
};

struct GridCell {
  int wpm;
  double snrDb;
  double qsb = 0;
  bool qrm = false;
};

// The error rates of one cell over seeds recordings.
bool Measure(const GridCell& cell, int seeds, Rates& rates) {
  double station = 0, peer = 0;
  for (int seed = 1; seed <= seeds; seed++) {
    const char* text = texts[(seed - 1) % std::size(texts)];
    uint32_t key = static_cast<uint32_t>(seed * 1000 + cell.wpm * 10 + static_cast<int>(cell.snrDb + 50) * 100000);
    sim::CwGenerator generator(key);
    sim::CwKeying keying;
    keying.wpm = cell.wpm;
    keying.variationPercent = 10;
    sim::Recording recording, interference;
    std::string error;
    generator.Silence(500, recording);
    generator.Key(std::string("VVV VVV ") + text, keying, recording, error);
    generator.Silence(2000, recording);
    audio::CwAudioOptions options;
    options.rate = Rate;
    options.pitch = 700;
    options.snrDb = cell.snrDb;
    options.level = audio::LevelWithHeadroom(Rate, cell.snrDb);
    options.qsbDepth = cell.qsb;
    options.seed = key;
    if (cell.qrm) {
      // A second station calling CQ at a speed of its own, 6 dB weaker.
      sim::CwGenerator other(key + 1);
      sim::CwKeying otherKeying = keying;
      otherKeying.wpm = cell.wpm * 0.8 + 3;
      other.Silence(300, interference);
      while (interference.LengthNanoseconds() < recording.LengthNanoseconds())
        other.Key("CQ CQ DE QX7QRM QX7QRM K ", otherKeying, interference, error);
      options.interference = &interference;
      options.qrmDb = 6;
      options.level *= 0.7;
    }
    Copies copies;
    if (!DecodeBoth(recording, options, copies)) return false;
    std::string reference = ExpectedCopy(text);
    double size = static_cast<double>(reference.size());
    station += std::min(1.0, static_cast<double>(bench::SuffixDistance(reference, copies.station)) / size);
    peer += std::min(1.0, static_cast<double>(bench::SuffixDistance(reference, Upper(copies.peer))) / size);
    if (std::getenv("AUDIO_COPY_VERBOSE"))
      std::fprintf(stderr, "%d wpm %+g dB seed %d\n  sent    %s\n  station %s\n  peer    %s\n", cell.wpm, cell.snrDb,
                   seed, reference.c_str(), copies.station.c_str(), copies.peer.c_str());
  }
  rates.station = 100 * station / seeds;
  rates.peer = 100 * peer / seeds;
  return true;
}

// The ratio (dB) at which the error rate, read from the highest ratio
// down, first passes 5 %, between the grid's points; the lowest ratio less
// 3 dB when it never does, the highest plus 3 dB when it starts above.
double ReachesFive(const std::vector<double>& snrs, const std::vector<double>& rates) {
  if (rates[0] > 5) return snrs[0] + 3;
  for (size_t i = 1; i < snrs.size(); i++)
    if (rates[i] > 5) return snrs[i - 1] + (5 - rates[i - 1]) / (rates[i] - rates[i - 1]) * (snrs[i] - snrs[i - 1]);
  return snrs.back() - 3;
}

std::string Shown(double snr, const std::vector<double>& snrs) {
  char s[32];
  if (snr > snrs[0]) std::snprintf(s, sizeof s, "> %+g", snrs[0]);
  else if (snr < snrs.back()) std::snprintf(s, sizeof s, "< %+g", snrs.back());
  else std::snprintf(s, sizeof s, "%+.1f", snr);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int seeds = 3;
  std::vector<double> speedList, snrList;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--speeds") && i + 1 < argc && !(speedList = Numbers(argv[++i])).empty()) {
    } else if (!std::strcmp(argv[i], "--snrs") && i + 1 < argc && !(snrList = Numbers(argv[++i])).empty()) {
    } else {
      std::fprintf(stderr, "usage: audio_copy [--quick] [--seeds N] [--speeds W,W,...] [--snrs DB,DB,...]\n");
      return 2;
    }
  }
  std::vector<int> speeds = {15, 20, 25, 30, 35};
  std::vector<double> snrs = {20, 10, 6, 3, 0, -3, -6, -9};
  if (quick) {
    speeds = {15, 25, 35};
    snrs = {10, 0, -6};
    seeds = 1;
  }
  if (!speedList.empty()) {
    speeds.clear();
    for (double w : speedList) speeds.push_back(static_cast<int>(w));
  }
  if (!snrList.empty()) snrs = snrList;
  char pattern[] = "/tmp/tonekey-audio-copy-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("audio_copy: mkdtemp");
    return 2;
  }
  directory = pattern;
  int64_t started = bench::NowNanoseconds();

  std::printf("character error rate (%%), station / multimon-ng MORSE_CW, %d recording%s a cell, %d Hz, "
              "10 %% timing variation\n\n  wpm |",
              seeds, seeds == 1 ? "" : "s", Rate);
  for (double snr : snrs) std::printf(" %+5g dB     |", snr);
  std::printf(" 5 %% at (dB)\n");
  int worse = 0, cells = 0;
  double sum0 = 0, sum0Peer = 0, sum6 = 0, sum6Peer = 0;
  int count0 = 0, count6 = 0;
  struct Reach {
    int wpm;
    double station, peer;
  };
  std::vector<Reach> reaches;
  for (int wpm : speeds) {
    std::printf("  %3d |", wpm);
    std::vector<double> station, peer;
    for (double snr : snrs) {
      Rates rates;
      if (!Measure(GridCell{wpm, snr}, seeds, rates)) return 1;
      station.push_back(rates.station);
      peer.push_back(rates.peer);
      std::printf(" %5.1f / %5.1f |", rates.station, rates.peer);
      std::fflush(stdout);
      cells++;
      if (rates.station > rates.peer) worse++;
      if (wpm <= 25 && snr == 0) {
        sum0 += rates.station;
        sum0Peer += rates.peer;
        count0++;
      }
      if (wpm <= 25 && snr == -6) {
        sum6 += rates.station;
        sum6Peer += rates.peer;
        count6++;
      }
    }
    Reach r{wpm, ReachesFive(snrs, station), ReachesFive(snrs, peer)};
    reaches.push_back(r);
    std::printf(" %s / %s\n", Shown(r.station, snrs).c_str(), Shown(r.peer, snrs).c_str());
  }

  // Fading and a second station, at 20 WPM.
  Rates qsb, qrm;
  const double qsbSnr = 6, qrmSnr = 6;
  if (!Measure(GridCell{20, qsbSnr, 0.8, false}, seeds, qsb) || !Measure(GridCell{20, qrmSnr, 0, true}, seeds, qrm)) return 1;
  std::printf("\n  20 wpm, %+g dB, fading 0.8 over 10 s:            %5.1f / %5.1f\n", qsbSnr, qsb.station, qsb.peer);
  std::printf("  20 wpm, %+g dB, second station 6 dB below, +150 Hz: %5.1f / %5.1f\n", qrmSnr, qrm.station, qrm.peer);
  std::printf("  cells where the station does worse than the peer: %d of %d\n", worse, cells);

  // Noise alone: two minutes, characters written per minute.
  double minutes = quick ? 1 : 2;
  sim::Recording silence;
  silence.Add(false, static_cast<int64_t>(minutes * 60e9));
  audio::CwAudioOptions options;
  options.rate = Rate;
  options.snrDb = 0;
  options.level = audio::LevelWithHeadroom(Rate, 0);
  options.seed = 77;
  Copies noise;
  if (!DecodeBoth(silence, options, noise)) return 1;
  auto written = [](const std::string& s) {
    return static_cast<double>(std::count_if(s.begin(), s.end(), [](char ch) { return ch != ' '; }));
  };
  double falseStation = written(noise.station) / minutes, falsePeer = written(noise.peer) / minutes;
  std::printf("  noise alone, %g min: %.1f / %.1f characters a minute\n\n", minutes, falseStation, falsePeer);
  std::printf("grid run in %.0f s\n", static_cast<double>(bench::NowNanoseconds() - started) / 1e9);

  if (count0) bench::Summary("copy_cer_0db", sum0 / count0, "peer", sum0Peer / count0, "%");
  if (count6) bench::Summary("copy_cer_m6db", sum6 / count6, "peer", sum6Peer / count6, "%");
  for (const Reach& r : reaches) {
    std::string key = "copy_snr5_" + std::to_string(r.wpm);
    bench::Summary(key.c_str(), r.station, "peer", r.peer, "dB");
  }
  bench::Summary("copy_cer_qsb", qsb.station, "peer", qsb.peer, "%");
  bench::Summary("copy_cer_qrm", qrm.station, "peer", qrm.peer, "%");
  bench::Summary("false_text", falseStation, "peer", falsePeer, "characters-a-minute");
  std::string command = "rm -rf '" + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "audio_copy: could not remove %s\n", directory.c_str());
  return 0;
}
