// The audio decoder alone, for tuning: generated CW (a "VVV VVV VVV "
// preamble, not scored, then a text) through the tone detector at a fixed
// or searched pitch into receiver/audio_decoder.h, scored by the edit
// distance of the copy against the text, over its length. Fading at any
// rate is made here (the tone made clean, faded, then noise added as
// audio/cw_audio.h adds it); the nanoseconds the decoder takes per block
// are measured apart from the detector's.
//
//   decoder_tune [--wpm W] [--to W2] [--var PCT] [--snrs DB,DB,...] [--seeds N]
//                [--rate HZ] [--fade DEPTH] [--fade-hz HZ] [--search] [--noise SECONDS]
//                [--verbose] [--jobs N] [--repeat N]
// --to: the speed moves from W to W2 halfway through the text;
// --noise: noise alone for that long at each ratio, false characters a minute;
// --repeat: N texts one after the other (a longer over, for the cost).
//
//   decoder_tune --cases ID,ID,... [--seeds N] [--search]
// The copy benchmark's conditions and recordings (bench/copy_cases.h: ids
// 20_8k, 35_48k, hand20, hand30, qsb, speedchange, qrm, ...), each seed's
// 5 % point searched as the benchmark searches it, for this decoder fed
// directly and for the genie; the median of the seeds and the gap.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/cw_audio.h"
#include "audio/tone_detector.h"
#include "bench/bench.h"
#include "bench/copy_cases.h"
#include "receiver/audio_decoder.h"
#include "sim/cw_generator.h"
#include "sim/recording.h"
#include "station/offline.h"

namespace {

// Seed 1 starts at the first text and --repeat goes on from there, round the list again after the
// last: seed 3 with three repeats sends the third, the fourth and the first.
const char* const texts[] = {
    "CQ CQ DE QX2ABC QX2ABC K QY7XYZ DE QX2ABC GM UR RST 579 NAME TOM",
    "QTH RIVERTON RIG 100 W WX CLOUDY 9 C ANT DIPOLE HR SO HW CPY",
    "QX4KJT DE QY7XYZ TNX FER CALL UR 599 5NN QTH OSLO OP ANNA BK",
    "R R TNX QSO 73 ES GL SK QX4KJT DE QY7XYZ <SK> E E",
};

struct Options {
  // A speed of 0 in to means no change of speed. The fade is a depth from 0 (none) to 1 (down to
  // silence), and at 0.2 Hz one fade lasts five seconds.
  double wpm = 20, to = 0, variation = 10, fade = 0, fadeHz = 0.2, noiseSeconds = 0;
  int rate = 8000, seeds = 3, jobs = 4, repeat = 1;
  bool search = false, verbose = false;
  // Kept from the highest ratio down: main joins neighbours in this order for the 5 % point and
  // steps outward from the first and last entries.
  std::vector<double> snrs = {6, 0, -3, -5, -6, -7, -8, -9};
};

struct Copy : ReceiveEvents {
  std::string text;
  void CharacterDecoded(MorseCode, const BoundedText<3>& t) override {
    text.append(reinterpret_cast<const char*>(t.chars), t.length);
  }
  void WordGap() override { text += ' '; }
};

struct Result {
  std::string copy;
  double decodeNs = 0;
  int64_t blocks = 0;
};

// Stores each block instead of decoding it at once, so that Decode can run the whole detector
// first and time the decoder by itself.
void OnBlock(void* context, const AudioBlock& block) {
  auto* blocks = static_cast<std::vector<AudioBlock>*>(context);
  blocks->push_back(block);
}

// The audio of keying, faded and with noise, decoded.
Result Decode(const sim::Recording& keying, const Options& o, double snrDb, uint32_t seed) {
  audio::CwAudioOptions a;
  a.rate = o.rate;
  a.pitch = 700;
  a.level = audio::LevelWithHeadroom(o.rate, snrDb);
  a.seed = seed;
  audio::CwAudio source(keying, a);
  // Seeded from the run's seed, so a repeated run gets the same noise and a change in the score
  // comes from the code under test.
  std::mt19937 random(seed * 7 + 1);
  std::normal_distribution<double> gauss(0, 1);
  // The tone's power, level squared over 2, divided by the ratio is the noise power within 2500
  // Hz. White noise fills the band up to half the rate, so it is scaled up: at 8000 Hz by 4000 /
  // 2500 = 1.6. A level of 0.5 at 0 dB gives 0.125 * 1.6 = 0.2, a sigma of about 0.447. Above 200
  // dB no noise is added.
  double sigma = snrDb > 200 ? 0 : std::sqrt(a.level * a.level / 2 / std::pow(10, snrDb / 10) * (o.rate / 2.0) / 2500);
  audio::ToneDetector detector;
  std::string error;
  if (!detector.Start(o.rate, o.search ? 0 : 700, error)) {
    std::fprintf(stderr, "decoder_tune: %s\n", error.c_str());
    std::exit(2);
  }
  std::vector<AudioBlock> blocks;
  // Room for one block per 400 microseconds and a few over, 25,016 for ten seconds. It is only a
  // first size; the vector still grows if more blocks come.
  blocks.reserve(static_cast<size_t>(keying.LengthNanoseconds() / 400000 + 16));
  detector.SetBlockSink(OnBlock, &blocks);
  std::vector<float> buffer(4096);
  // Counts samples across all buffers, not within one, so the fade's phase runs on without a jump
  // at each refill.
  int64_t at = 0;
  while (int n = source.Next(buffer.data(), static_cast<int>(buffer.size()))) {
    for (int i = 0; i < n; i++, at++) {
      double t = static_cast<double>(at) / o.rate;
      // Starts at full strength and is weakest half a cycle later. With depth 0.8 at 0.2 Hz the
      // factor is 1 at 0 s, 0.2 at 2.5 s and 1 again at 5 s.
      double fade = 1 - o.fade * (0.5 - 0.5 * std::cos(2 * M_PI * o.fadeHz * t));
      // The fade multiplies the tone alone and the noise is added afterwards at constant strength,
      // so the ratio really drops in a fade.
      buffer[static_cast<size_t>(i)] = static_cast<float>(buffer[static_cast<size_t>(i)] * fade + sigma * gauss(random));
    }
    detector.Process(buffer.data(), n);
  }
  AudioDecoder decoder;
  decoder.Start(detector.SecondsPerBlock());
  Copy copy;
  decoder.Listen(&copy);
  // The clock starts only when every block is in memory, which leaves the making of the audio and
  // the detector out. Finish is inside the measured span.
  int64_t started = bench::NowNanoseconds();
  // Feeds runs of 64 with a shorter last one: 150 blocks go in as 64, 64 and 22.
  for (size_t i = 0; i < blocks.size(); i += 64)
    decoder.Feed(blocks.data() + i, static_cast<int>(std::min<size_t>(64, blocks.size() - i)));
  decoder.Finish();
  Result r;
  r.decodeNs = static_cast<double>(bench::NowNanoseconds() - started);
  r.blocks = static_cast<int64_t>(blocks.size());
  r.copy = NormalizeCopy(copy.text);
  return r;
}

std::vector<double> Numbers(const char* list) {
  std::vector<double> out;
  for (const char* p = list; *p;) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // A part that does not start with a number discards the whole list: "6,,3" gives an empty
    // result, not 6 and 3.
    if (end == p) return {};
    out.push_back(v);
    // Whatever single character follows a number is skipped as the separator; at the end of the
    // string the pointer stays on the terminator, which ends the loop.
    p = *end ? end + 1 : end;
  }
  return out;
}

// Returns the error in percent and adds the time and block count to the caller's totals. Those are
// plain additions, so threads running at once must each pass their own ns and blocks.
double Cer(const Options& o, double snr, int seed, std::string* shown, double* ns, int64_t* blocks) {
  std::string text;
  for (int r = 0; r < o.repeat; r++) text += std::string(r ? " " : "") + texts[(seed - 1 + r) % std::size(texts)];
  // Mixes seed, speed and ratio, so each ratio gets its own keying and noise, yet the same
  // arguments give them again. The ratio counts in tenths of a dB, moved up by 500 to stay
  // positive: -3 dB becomes 470.
  uint32_t key = static_cast<uint32_t>(seed * 7919 + static_cast<int>(o.wpm) * 31 + static_cast<int>(snr * 10 + 500) * 100003);
  sim::CwGenerator generator(key);
  sim::CwKeying keying;
  keying.wpm = o.wpm;
  keying.variationPercent = o.variation;
  sim::Recording recording;
  std::string error;
  generator.Silence(700, recording);
  generator.Key("VVV VVV VVV ", keying, recording, error);
  std::string t = text;
  if (o.to > 0) {
    // Takes the first space at or after the middle, so the speed changes between words. The first
    // text has 64 characters; the search from 32 finds the space at 34, and the new speed begins
    // with the QX2ABC after it.
    size_t half = t.find(' ', t.size() / 2);
    generator.Key(t.substr(0, half + 1), keying, recording, error);
    keying.wpm = o.to;
    generator.Key(t.substr(half + 1), keying, recording, error);
  } else {
    generator.Key(t, keying, recording, error);
  }
  generator.Silence(2500, recording);
  Result r = Decode(recording, o, snr, key);
  std::string reference = ExpectedCopy(text);
  // Many false characters can make the distance longer than the text itself, so the share is
  // capped and one bad seed counts as 100 % at most.
  double cer = std::min(1.0, static_cast<double>(bench::SuffixDistance(reference, r.copy)) / static_cast<double>(reference.size()));
  if (shown) *shown = "  sent " + reference + "\n  copy " + r.copy + "\n";
  *ns += r.decodeNs;
  *blocks += r.blocks;
  return 100 * cer;
}

// The decoder's copy of samples, through the detector at the copy
// benchmark's pitch (or searched for).
std::string DirectCopy(const std::vector<float>& samples, int rate, bool search) {
  audio::ToneDetector detector;
  std::string error;
  if (!detector.Start(rate, search ? 0 : static_cast<int>(bench::CopyPitch), error)) {
    std::fprintf(stderr, "decoder_tune: %s\n", error.c_str());
    std::exit(2);
  }
  AudioDecoder decoder;
  decoder.Start(detector.SecondsPerBlock());
  Copy copy;
  decoder.Listen(&copy);
  struct Feed {
    AudioDecoder* decoder;
    // The sink is a plain function with a context pointer, so this static function gets the
    // decoder back through the context. Blocks go straight on one at a time, as nothing is timed
    // here.
    static void On(void* context, const AudioBlock& block) { static_cast<Feed*>(context)->decoder->Feed(&block, 1); }
  } feed{&decoder};
  detector.SetBlockSink(Feed::On, &feed);
  for (size_t i = 0; i < samples.size(); i += 4096)
    detector.Process(samples.data() + i, static_cast<int>(std::min<size_t>(4096, samples.size() - i)));
  decoder.Finish();
  return NormalizeCopy(copy.text);
}

// Sets only what differs for the case; the other fields keep the defaults of CopyCondition. An id
// that fits no form, an empty one included, ends the program.
bench::CopyCondition CaseOf(const std::string& id) {
  bench::CopyCondition c;
  c.id = id;
  if (id == "hand20" || id == "hand30") {
    c.variation = id == "hand20" ? 20 : 30;
    c.hand = true;
  } else if (id == "qsb") {
    c.qsbDepth = 0.8;
    c.qsbHz = 0.2;
  } else if (id == "speedchange") {
    c.wpm = 18;
    c.changeToWpm = 28;
  } else if (id == "qrm") {
    c.qrm = true;
  } else {
    int wpm = 0, k = 0;
    // "35_48k" is read as 35 words a minute and 48, which becomes 48,000 Hz below.
    if (std::sscanf(id.c_str(), "%d_%dk", &wpm, &k) != 2) {
      std::fprintf(stderr, "decoder_tune: no case %s\n", id.c_str());
      std::exit(2);
    }
    c.wpm = wpm;
    c.rate = k * 1000;
  }
  return c;
}

// One seed's 5 % point for a copier: from +6 dB down by 3 dB until the
// rate reaches 5 %, then halving between the last point below and the
// first at or above down to 0.5 dB, read between them by a straight line.
template <typename Rate>
double FivePercentPoint(Rate rate) {
  double high = 6, rateHigh = rate(high);
  while (rateHigh >= 5 && high < 30) rateHigh = rate(high += 3);
  // After a climb this is a ratio already tried: with 20 % at +6 and 2 % at +9, high is 9 and low
  // is 6, and the bracket is complete without going down.
  double low = high - 3, rateLow = rate(low);
  while (rateLow < 5 && low > -21) {
    high = low;
    rateHigh = rateLow;
    rateLow = rate(low -= 3);
  }
  // Still under 5 % at -21 dB, the lowest ratio tried, so the point is given as one step further
  // down instead of being measured.
  if (rateLow < 5) return -24;
  // A bracket of 3 dB shrinks to 1.5, 0.75 and 0.375, so this costs three more decodings.
  while (high - low > 0.5) {
    double middle = (high + low) / 2, r = rate(middle);
    (r < 5 ? high : low) = middle;
    (r < 5 ? rateHigh : rateLow) = r;
  }
  // With 2 % at 0 dB and 8 % at -0.375 dB, the point lies 3/6 of the way, at about -0.19 dB.
  return high + (5 - rateHigh) / (rateLow - rateHigh) * (low - high);
}

int Cases(const std::string& list, int seeds, bool search, int jobs) {
  size_t at = 0;
  while (at <= list.size()) {
    // A missing comma counts as one at the end of the list, so the last id is taken too; at then
    // moves past the size and the loop ends.
    size_t comma = std::min(list.find(',', at), list.size());
    bench::CopyCondition c = CaseOf(list.substr(at, comma - at));
    at = comma + 1;
    // One slot per seed, sized before the threads start. Each seed is taken by one thread, which
    // alone writes its slot, so no lock is needed.
    std::vector<double> decoderPoints(static_cast<size_t>(seeds)), geniePoints(static_cast<size_t>(seeds));
    std::vector<double> fixedRates(static_cast<size_t>(seeds));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; j++)
      workers.emplace_back([&] {
        for (int seed; (seed = ++next) <= seeds;) {
          // Made once per seed and used for both searches, so the decoder and the genie are
          // compared on the same keying.
          bench::CopySignal signal;
          std::string error;
          if (!bench::MakeCopySignal(c, seed, signal, error)) {
            std::fprintf(stderr, "decoder_tune: %s\n", error.c_str());
            std::exit(2);
          }
          auto rateAt = [&](double snr, bool genie) {
            audio::CwAudioOptions options = bench::CopyAudioOptions(c, signal, snr, c.rate);
            std::vector<float> samples = bench::CopyAudio(signal.keying, options);
            std::string copy = genie ? bench::GenieCopyOf(samples, signal.keying, options, signal.grid)
                                     : DirectCopy(samples, c.rate, search);
            if (!genie && std::getenv("DECODER_TUNE_VERBOSE"))
              std::fprintf(stderr, "%s seed %d %+.1f dB\n  sent %s\n  copy %s\n", c.id.c_str(), seed, snr,
                           signal.reference.c_str(), copy.c_str());
            return bench::CopyErrorRate(signal.reference, copy);
          };
          size_t i = static_cast<size_t>(seed - 1);
          decoderPoints[i] = FivePercentPoint([&](double snr) { return rateAt(snr, false); });
          geniePoints[i] = FivePercentPoint([&](double snr) { return rateAt(snr, true); });
          fixedRates[i] = rateAt(c.id == "qsb" ? 10 : 6, false);
        }
      });
    for (auto& w : workers) w.join();
    // Takes its vector by value, so sorting leaves the caller's in seed order for the list printed
    // below. With an even count it gives the upper of the two middle values.
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    double d = median(decoderPoints), g = median(geniePoints);
    std::printf("%-12s decoder %+5.1f dB  genie %+5.1f dB  gap %4.1f dB   at %s: %.1f %%  [", c.id.c_str(), d, g, d - g,
                c.id == "qsb" ? "+10 dB" : "+6 dB", median(fixedRates));
    for (double p : decoderPoints) std::printf(" %+.1f", p);
    std::printf(" ]\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string cases;
  for (int i = 1; i < argc; i++) {
    // Steps i onto the value, so the loop does not read it as an option of its own.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "decoder_tune: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (!std::strcmp(argv[i], "--wpm")) o.wpm = std::atof(next());
    else if (!std::strcmp(argv[i], "--to")) o.to = std::atof(next());
    else if (!std::strcmp(argv[i], "--var")) o.variation = std::atof(next());
    else if (!std::strcmp(argv[i], "--snrs")) o.snrs = Numbers(next());
    else if (!std::strcmp(argv[i], "--seeds")) o.seeds = std::max(1, std::atoi(next()));
    else if (!std::strcmp(argv[i], "--rate")) o.rate = std::atoi(next());
    else if (!std::strcmp(argv[i], "--fade")) o.fade = std::atof(next());
    else if (!std::strcmp(argv[i], "--fade-hz")) o.fadeHz = std::atof(next());
    else if (!std::strcmp(argv[i], "--noise")) o.noiseSeconds = std::atof(next());
    else if (!std::strcmp(argv[i], "--jobs")) o.jobs = std::clamp(std::atoi(next()), 1, 4);
    else if (!std::strcmp(argv[i], "--repeat")) o.repeat = std::max(1, std::atoi(next()));
    else if (!std::strcmp(argv[i], "--cases")) cases = next();
    else if (!std::strcmp(argv[i], "--search")) o.search = true;
    else if (!std::strcmp(argv[i], "--verbose")) o.verbose = true;
    else {
      std::fprintf(stderr, "usage: see bench/decoder_tune.cc\n");
      return 2;
    }
  }
  // Only the seeds, the search, and the jobs carry over to the cases; the speed, fade, rate and
  // ratio options have no effect there.
  if (!cases.empty()) return Cases(cases, o.seeds, o.search, o.jobs);
  if (o.noiseSeconds > 0) {
    for (double snr : o.snrs) {
      sim::Recording silence;
      // One stretch of key-up with no tone in it, so the ratio only sets how strong the noise is,
      // against the tone that would have been sent.
      silence.Add(false, static_cast<int64_t>(o.noiseSeconds * 1e9));
      Result r = Decode(silence, o, snr, 77 + static_cast<uint32_t>(snr * 10 + 500));
      // Spaces are left out of the count: 5 characters in 120 seconds make 2.5 a minute.
      double written = static_cast<double>(std::count_if(r.copy.begin(), r.copy.end(), [](char ch) { return ch != ' '; }));
      std::printf("noise alone at %+g dB level: %.1f characters a minute, %.1f ns a block  %s\n", snr,
                  written * 60 / o.noiseSeconds, r.decodeNs / static_cast<double>(r.blocks), r.copy.substr(0, 60).c_str());
    }
    return 0;
  }
  std::printf("%g wpm%s, %g %% variation, %d Hz, fade %g at %g Hz, pitch %s, %d seeds\n", o.wpm,
              o.to > 0 ? (" to " + std::to_string(static_cast<int>(o.to))).c_str() : "", o.variation, o.rate, o.fade,
              o.fadeHz, o.search ? "searched" : "fixed", o.seeds);
  std::vector<double> medians;
  double ns = 0;
  int64_t blocks = 0;
  for (double snr : o.snrs) {
    std::vector<double> cers(static_cast<size_t>(o.seeds));
    // The texts are kept per seed and printed after the join, so they come in seed order whichever
    // thread ends first.
    std::vector<std::string> shown(static_cast<size_t>(o.seeds));
    std::vector<double> nsEach(static_cast<size_t>(o.seeds));
    std::vector<int64_t> blocksEach(static_cast<size_t>(o.seeds));
    std::atomic<int> nextSeed{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < o.jobs; j++)
      workers.emplace_back([&] {
        for (int s; (s = nextSeed++) < o.seeds;)
          cers[static_cast<size_t>(s)] = Cer(o, snr, s + 1, &shown[static_cast<size_t>(s)], &nsEach[static_cast<size_t>(s)],
                                              &blocksEach[static_cast<size_t>(s)]);
      });
    for (auto& w : workers) w.join();
    for (int s = 0; s < o.seeds; s++) {
      ns += nsEach[static_cast<size_t>(s)];
      blocks += blocksEach[static_cast<size_t>(s)];
    }
    std::vector<double> sorted = cers;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2];
    double mean = 0;
    for (double c : cers) mean += c / o.seeds;
    medians.push_back(median);
    std::printf("%+6.1f dB  median %5.1f %%  mean %5.1f %%  [", snr, median, mean);
    for (double c : cers) std::printf(" %.1f", c);
    std::printf(" ]\n");
    if (o.verbose)
      for (auto& s : shown) std::printf("%s", s.c_str());
    std::fflush(stdout);
  }
  // The 5 % point, read from the highest ratio down.
  double at = o.snrs.back() - 3;
  // Over 5 % at the first ratio already, the point lies above the list and is given as 3 dB beyond
  // it. If no median passes 5 %, it stays 3 dB below the last, -12 with the default ratios.
  if (medians[0] > 5) at = o.snrs[0] + 3;
  else
    for (size_t i = 1; i < o.snrs.size(); i++)
      if (medians[i] > 5) {
        // The median before is at most 5 and this one is above it, so the divisor is not zero.
        // With 2 % at -5 dB and 10 % at -6 dB the point is -5 - 3/8, or -5.375 dB.
        at = o.snrs[i - 1] + (5 - medians[i - 1]) / (medians[i] - medians[i - 1]) * (o.snrs[i] - o.snrs[i - 1]);
        break;
      }
  std::printf("5 %% point %+.1f dB; decoder %.1f ns a block\n", at, ns / static_cast<double>(blocks));
  return 0;
}
