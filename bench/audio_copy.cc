// Copy in noise: the signal-to-noise ratio at which the station's copy of
// generated CW first reaches a 5 % character error rate, under the
// conditions of real bands, beside a genie that is told the true pitch and
// element grid (the floor, bench/genie.h), the station's old path (the tone
// detector's decision through the receive chain of a status line) and
// multimon-ng's MORSE_CW decoder.
//
// Conditions (bench/copy_cases.h has the recordings): clean at 15 to 35
// WPM, 10 % timing variation, at 8 and at 48 kHz; hand-sent timing at 20
// and 30 % (every element and gap varied independently, and the over's
// own dash and gap proportions, sim::HandKeying); fading of depth 0.8 at
// 0.2 Hz (the error rate at +10 dB too); a change from 18 to 28 WPM in
// the middle of the over (the error rate at +6 dB and the characters lost
// at the change); a second station 6 dB below, 150 Hz above (its 5 % point
// against clean 20 WPM); and noise alone at several levels (characters
// written a minute).
//
// The 5 % point of each decoder on each seed is searched for: from +6 dB
// down in steps of 3 dB until the error rate reaches 5 % (up, when it
// starts there), then halving the step between the last point below 5 % and
// the first at or above it down to 0.5 dB, and read between those two by a
// straight line; "< -21" when it is not reached by -21 dB, "> +30" when it
// is not left by +30 dB (-24 and 33 in the summary lines). A row shows the
// median of the seeds' points (min..max).
// The station decodes a WAV file at the condition's rate with
// DecodeAudioFile (station/offline.h), the pitch searched for as an
// operator runs decode --audio; multimon-ng (`-t raw`, 22050 Hz) hears the
// same keying at the same ratio made at its own rate. Cells run in parallel
// processes (the station's decode is one per process).
//
//   audio_copy [--quick] [--seeds N] [--jobs N] [--only ID,ID,...]
// --quick: one seed and a few conditions (a few minutes); --jobs: processes
// at once (default 4); --only: the conditions of those ids (the first
// column of the table). AUDIO_COPY_VERBOSE=1 prints every copy on stderr.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/copy_cases.h"

namespace {

using bench::CopyCondition;

enum Decoder { Station, Old, Peer, Genie, DecoderCount };
const char* const decoderNames[DecoderCount] = {"station", "old path", "multimon-ng", "genie"};
constexpr unsigned AllDecoders = (1u << DecoderCount) - 1;

constexpr double SearchTop = 6, SearchBottom = -21, SearchCeiling = 30, Coarse = 3, Fine = 0.5;
// A 5 % point beyond the search: never reached above the bottom, or
// reached already at the ceiling.
constexpr double Below = SearchBottom - Coarse, Above = SearchCeiling + Coarse;

struct Condition {
  CopyCondition copy;
  bool search = true;             // the 5 % point
  std::vector<double> fixed;      // error rates at these ratios (dB)
  double noiseDbfs = 0;           // noise alone at this RMS level (dBFS) when not 0
  double noiseMinutes = 2;
};

struct Result {  // a job's answer, sent up a pipe
  int ok = 0;
  double five[DecoderCount] = {};
  double fixedRate[DecoderCount][4] = {};
  int lost[DecoderCount] = {};
  double falsePerMinute[DecoderCount] = {};
  double seconds = 0;
  int evaluations = 0;
  char error[256] = {};
};

std::vector<Condition> conditions;
std::string directory;
bool verbose = false;

// One job: a condition's recording of one seed, decoded over the ratios
// the searches ask for.
class Job {
 public:
  Job(const Condition& c, int seed, const std::string& folder) : c_(c), seed_(seed), folder_(folder) {}

  bool Run(Result& r) {
    std::string error;
    if (c_.noiseDbfs != 0) return Noise(r);
    if (!bench::MakeCopySignal(c_.copy, seed_, signal_, error)) return Fail(r, error);
    if (c_.search) {
      for (int d = 0; d < DecoderCount; d++) r.five[d] = Below;
      if (!Search(r)) return false;
    }
    for (size_t f = 0; f < c_.fixed.size() && f < 4; f++) {
      std::array<double, DecoderCount> rates;
      std::array<int, DecoderCount> lost;
      if (!Evaluate(c_.fixed[f], AllDecoders, rates, &lost, r)) return false;
      for (int d = 0; d < DecoderCount; d++) {
        r.fixedRate[d][f] = rates[d];
        if (f == 0) r.lost[d] = lost[d];
      }
    }
    r.ok = 1;
    return true;
  }

 private:
  bool Fail(Result& r, const std::string& error) {
    std::snprintf(r.error, sizeof r.error, "%s seed %d: %s", c_.copy.id.c_str(), seed_, error.c_str());
    return false;
  }

  // The error rates of the decoders in mask at snr (cached).
  bool Evaluate(double snr, unsigned mask, std::array<double, DecoderCount>& rates,
                std::array<int, DecoderCount>* lost, Result& r) {
    int key = static_cast<int>(std::lround(snr * 2));
    auto& known = cache_[key];
    unsigned missing = mask & ~known.have;
    if (lost) missing = mask;  // the copies are needed again
    if (missing) {
      r.evaluations++;
      std::string error, copies[DecoderCount];
      audio::CwAudioOptions options = bench::CopyAudioOptions(c_.copy, signal_, snr, c_.copy.rate);
      if (missing & ((1u << Station) | (1u << Old) | (1u << Genie))) {
        std::vector<float> samples = bench::CopyAudio(signal_.keying, options);
        std::string wav = folder_ + "/audio.wav";
        for (Decoder d : {Station, Old})
          if ((missing & (1u << d)) && !bench::StationCopy(samples, c_.copy.rate, wav, d == Old, copies[d], error))
            return Fail(r, error);
        if (missing & (1u << Genie)) copies[Genie] = bench::GenieCopyOf(samples, signal_.keying, options, signal_.grid);
      }
      if (missing & (1u << Peer)) {
        audio::CwAudioOptions peer = bench::CopyAudioOptions(c_.copy, signal_, snr, bench::PeerRate);
        if (!bench::PeerCopy(bench::CopyAudio(signal_.keying, peer), folder_ + "/audio.raw", copies[Peer], error))
          return Fail(r, error);
      }
      for (int d = 0; d < DecoderCount; d++) {
        if (!(missing & (1u << d))) continue;
        known.rate[d] = bench::CopyErrorRate(signal_.reference, copies[d]);
        known.have |= 1u << d;
        if (lost) (*lost)[d] = bench::LostAtChange(signal_.reference, copies[d], signal_.changeAt);
        if (verbose)
          std::fprintf(stderr, "%s seed %d %+g dB %s %.1f %%\n  sent %s\n  copy %s\n", c_.copy.id.c_str(), seed_, snr,
                       decoderNames[d], known.rate[d], signal_.reference.c_str(), copies[d].c_str());
      }
    }
    for (int d = 0; d < DecoderCount; d++) rates[d] = known.rate[d];
    return true;
  }

  bool Rate(double snr, int d, double& rate, Result& r) {
    std::array<double, DecoderCount> rates;
    if (!Evaluate(snr, 1u << d, rates, nullptr, r)) return false;
    rate = rates[d];
    return true;
  }

  bool Search(Result& r) {
    // The coarse steps down, every decoder at once while it stays below 5 %.
    double pass[DecoderCount], fail[DecoderCount];
    unsigned active = AllDecoders, startsAbove = 0;
    for (double snr = SearchTop; active && snr >= SearchBottom; snr -= Coarse) {
      std::array<double, DecoderCount> rates;
      if (!Evaluate(snr, active, rates, nullptr, r)) return false;
      for (int d = 0; d < DecoderCount; d++) {
        if (!(active & (1u << d)) || rates[d] < 5) continue;
        active &= ~(1u << d);
        if (snr == SearchTop) {
          startsAbove |= 1u << d;
        } else {
          pass[d] = snr + Coarse;
          fail[d] = snr;
        }
      }
    }
    for (int d = 0; d < DecoderCount; d++) {
      if (active & (1u << d)) continue;  // below 5 % to the bottom: Below
      if (startsAbove & (1u << d)) {
        r.five[d] = Above;
        for (double snr = SearchTop + Coarse; snr <= SearchCeiling; snr += Coarse) {
          double rate;
          if (!Rate(snr, d, rate, r)) return false;
          if (rate < 5) {
            pass[d] = snr;
            fail[d] = snr - Coarse;
            startsAbove &= ~(1u << d);
            break;
          }
        }
        if (startsAbove & (1u << d)) continue;
      }
      // Halving down to the fine step.
      while (pass[d] - fail[d] > Fine + 1e-9) {
        double middle = std::round((pass[d] + fail[d]) / 2 / Fine) * Fine;
        if (middle >= pass[d] || middle <= fail[d]) break;
        double rate;
        if (!Rate(middle, d, rate, r)) return false;
        (rate < 5 ? pass[d] : fail[d]) = middle;
      }
      double ratePass, rateFail;
      if (!Rate(pass[d], d, ratePass, r) || !Rate(fail[d], d, rateFail, r)) return false;
      r.five[d] = pass[d] + (5 - ratePass) / (rateFail - ratePass) * (fail[d] - pass[d]);
    }
    return true;
  }

  // Noise alone: characters written a minute.
  bool Noise(Result& r) {
    const double minutes = c_.noiseMinutes;
    sim::Recording silence;
    silence.Add(false, static_cast<int64_t>(minutes * 60e9));
    // A tone of 0.5 at the ratio that gives noise of the level asked for.
    double sigma = std::pow(10.0, c_.noiseDbfs / 20);
    auto options = [&](int rate) {
      audio::CwAudioOptions o;
      o.rate = rate;
      o.level = 0.5;
      o.snrDb = 10 * std::log10(0.125 * (rate / 2.0) / 2500 / (sigma * sigma));
      o.seed = static_cast<uint32_t>(seed_ * 1000 + 77);
      return o;
    };
    std::string error, copies[DecoderCount];
    std::vector<float> samples = bench::CopyAudio(silence, options(c_.copy.rate));
    for (Decoder d : {Station, Old})
      if (!bench::StationCopy(samples, c_.copy.rate, folder_ + "/noise.wav", d == Old, copies[d], error))
        return Fail(r, error);
    if (!bench::PeerCopy(bench::CopyAudio(silence, options(bench::PeerRate)), folder_ + "/noise.raw", copies[Peer],
                         error))
      return Fail(r, error);
    for (int d = 0; d < DecoderCount; d++) {
      r.falsePerMinute[d] =
          static_cast<double>(std::count_if(copies[d].begin(), copies[d].end(), [](char ch) { return ch != ' '; })) /
          minutes;
      if (verbose && d != Genie)
        std::fprintf(stderr, "noise %g dBFS %s: %s\n", c_.noiseDbfs, decoderNames[d], copies[d].c_str());
    }
    r.evaluations = 1;
    r.ok = 1;
    return true;
  }

  struct Known {
    unsigned have = 0;
    double rate[DecoderCount] = {};
  };
  const Condition& c_;
  int seed_;
  std::string folder_;
  bench::CopySignal signal_;
  std::map<int, Known> cache_;
};

Condition Clean(double wpm, int rate) {
  Condition c;
  c.copy.id = std::to_string(static_cast<int>(wpm)) + "_" + std::to_string(rate / 1000) + "k";
  c.copy.what = "clean, " + std::to_string(static_cast<int>(wpm)) + " WPM, " + std::to_string(rate / 1000) + " kHz";
  c.copy.wpm = wpm;
  c.copy.rate = rate;
  return c;
}

void AddConditions(bool quick) {
  for (int rate : {8000, 48000})
    for (double wpm : {15, 20, 25, 30, 35}) {
      if (quick && (rate == 48000 ? wpm != 20 : wpm != 20 && wpm != 35)) continue;
      Condition c = Clean(wpm, rate);
      if (rate == 8000 && wpm <= 25) c.fixed = {0, -6};
      conditions.push_back(c);
    }
  for (double variation : {20, 30}) {
    if (quick && variation == 30) continue;
    Condition c = Clean(20, 8000);
    c.copy.id = "hand" + std::to_string(static_cast<int>(variation));
    c.copy.what = "hand-sent, " + std::to_string(static_cast<int>(variation)) + " %, 20 WPM";
    c.copy.variation = variation;
    c.copy.hand = true;
    conditions.push_back(c);
  }
  Condition qsb = Clean(20, 8000);
  qsb.copy.id = "qsb";
  qsb.copy.what = "fading 0.8 at 0.2 Hz, 20 WPM";
  qsb.copy.qsbDepth = 0.8;
  qsb.copy.qsbHz = 0.2;
  qsb.fixed = {10};
  conditions.push_back(qsb);
  Condition change = Clean(18, 8000);
  change.copy.id = "speedchange";
  change.copy.what = "18 to 28 WPM inside the over";
  change.copy.changeToWpm = 28;
  change.search = false;
  change.fixed = {6};
  conditions.push_back(change);
  Condition qrm = Clean(20, 8000);
  qrm.copy.id = "qrm";
  qrm.copy.what = "second station 6 dB down, +150 Hz, 20 WPM";
  qrm.copy.qrm = true;
  conditions.push_back(qrm);
  for (double dbfs : {-42, -30, -18, -12}) {
    if (quick && (dbfs == -42 || dbfs == -30)) continue;
    Condition noise = Clean(20, 8000);
    noise.copy.id = "noise" + std::to_string(static_cast<int>(-dbfs));
    noise.copy.what = "noise alone, " + std::to_string(static_cast<int>(dbfs)) + " dBFS";
    noise.search = false;
    noise.noiseDbfs = dbfs;
    noise.noiseMinutes = quick ? 1 : 2;
    conditions.push_back(noise);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Point(double db) {
  char s[32];
  if (db <= Below) std::snprintf(s, sizeof s, "< %+g", SearchBottom);
  else if (db >= Above) std::snprintf(s, sizeof s, "> %+g", SearchCeiling);
  else std::snprintf(s, sizeof s, "%+.1f", db);
  return s;
}

// "median (min..max)" of the seeds' values.
std::string Spread(const std::vector<double>& v, bool points, const char* format = "%.1f") {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  auto show = [&](double x) {
    if (points) return Point(x);
    char s[32];
    std::snprintf(s, sizeof s, format, x);
    return std::string(s);
  };
  std::string s = show(Median(v));
  if (v.size() > 1) s += " (" + show(sorted.front()) + ".." + show(sorted.back()) + ")";
  return s;
}

// A summary line of a difference or a level in dB, where a ratio means
// nothing.
void SummaryDb(const std::string& key, double station, const char* against, double floor) {
  std::printf("summary %s station %.6g %s %.6g ratio - dB\n", key.c_str(), station, against, floor);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int seeds = 0, parallel = 4;
  std::string only;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) {
      parallel = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = std::string(",") + argv[++i] + ",";
    } else {
      std::fprintf(stderr, "usage: audio_copy [--quick] [--seeds N] [--jobs N] [--only ID,ID,...]\n");
      return 2;
    }
  }
  if (seeds == 0) seeds = quick ? 1 : 3;
  verbose = std::getenv("AUDIO_COPY_VERBOSE") != nullptr;
  AddConditions(quick);
  if (!only.empty()) {
    std::vector<Condition> kept;
    for (const Condition& c : conditions)
      if (only.find("," + c.copy.id + ",") != std::string::npos) kept.push_back(c);
    conditions = kept;
    if (conditions.empty()) {
      std::fprintf(stderr, "audio_copy: no condition has those ids\n");
      return 2;
    }
  }
  for (const char* text : bench::copyTexts)
    if (ExpectedCopy(text).size() < 200) {
      std::fprintf(stderr, "audio_copy: a text is shorter than 200 characters\n");
      return 2;
    }
  char pattern[] = "/tmp/tonekey-audio-copy-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("audio_copy: mkdtemp");
    return 2;
  }
  directory = pattern;
  int64_t started = bench::NowNanoseconds();

  // The jobs, the slowest (the longest recordings, the highest rate) first.
  struct Planned {
    size_t condition;
    int seed;
    double weight;
  };
  std::vector<Planned> planned;
  for (size_t c = 0; c < conditions.size(); c++)
    for (int seed = 1; seed <= seeds; seed++)
      planned.push_back({c, seed, (conditions[c].search ? 20.0 : 2.0) * conditions[c].copy.rate / conditions[c].copy.wpm});
  std::stable_sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) { return a.weight > b.weight; });
  std::vector<Result> results(planned.size());
  struct Running {
    int fd;
    size_t job;
  };
  std::map<pid_t, Running> running;
  size_t next = 0, done = 0;
  bool failed = false;
  while (next < planned.size() || !running.empty()) {
    while (!failed && next < planned.size() && static_cast<int>(running.size()) < parallel) {
      int fds[2];
      if (pipe(fds) != 0) {
        std::perror("audio_copy: pipe");
        return 2;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      pid_t pid = fork();
      if (pid < 0) {
        std::perror("audio_copy: fork");
        return 2;
      }
      if (pid == 0) {
        close(fds[0]);
        const Planned& p = planned[next];
        std::string folder = directory + "/" + std::to_string(next);
        Result r;
        int64_t t0 = bench::NowNanoseconds();
        if (mkdir(folder.c_str(), 0700) != 0) std::snprintf(r.error, sizeof r.error, "cannot make %s", folder.c_str());
        else Job(conditions[p.condition], p.seed, folder).Run(r);
        r.seconds = static_cast<double>(bench::NowNanoseconds() - t0) / 1e9;
        ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
      }
      close(fds[1]);
      running[pid] = {fds[0], next};
      next++;
    }
    if (running.empty()) break;
    int status = 0;
    pid_t pid = wait(&status);
    if (pid < 0) break;
    auto it = running.find(pid);
    if (it == running.end()) continue;
    Result& r = results[it->second.job];
    ssize_t got = read(it->second.fd, &r, sizeof r);
    close(it->second.fd);
    const Planned& p = planned[it->second.job];
    running.erase(it);
    done++;
    if (got != static_cast<ssize_t>(sizeof r) || !r.ok) {
      std::fprintf(stderr, "audio_copy: %s\n", got == static_cast<ssize_t>(sizeof r) && r.error[0] ? r.error : "a job died");
      failed = true;
      continue;
    }
    std::fprintf(stderr, "audio_copy: %zu of %zu: %s seed %d, %d ratios, %.0f s\n", done, planned.size(),
                 conditions[p.condition].copy.id.c_str(), p.seed, r.evaluations, r.seconds);
  }
  if (failed) return 1;

  // Per condition, the seeds' results.
  std::vector<std::vector<const Result*>> of(conditions.size());
  for (size_t j = 0; j < planned.size(); j++) of[planned[j].condition].push_back(&results[j]);
  auto values = [&](size_t c, auto get) {
    std::vector<double> v;
    for (const Result* r : of[c]) v.push_back(get(*r));
    return v;
  };

  std::printf("audio copy, %d seed%s a condition, %g Hz, the pitch searched for (multimon-ng at %d Hz)\n\n", seeds,
              seeds == 1 ? "" : "s", bench::CopyPitch, bench::PeerRate);
  if (std::any_of(conditions.begin(), conditions.end(), [](const Condition& c) { return c.search; })) {
    std::printf("SNR (dB in 2500 Hz) at which the character error rate first reaches 5 %%, median (min..max):\n\n");
    std::printf("| id | condition | station | old path | multimon-ng | genie | station - genie |\n"
                "|---|---|---|---|---|---|---|\n");
  }
  std::map<std::string, double> fiveOf[DecoderCount];
  for (size_t c = 0; c < conditions.size(); c++) {
    if (!conditions[c].search) continue;
    const CopyCondition& cc = conditions[c].copy;
    std::printf("| %s | %s |", cc.id.c_str(), cc.what.c_str());
    double median[DecoderCount];
    for (int d = 0; d < DecoderCount; d++) {
      std::vector<double> v = values(c, [&](const Result& r) { return r.five[d]; });
      median[d] = Median(v);
      fiveOf[d][cc.id] = median[d];
      std::printf(" %s |", Spread(v, true).c_str());
    }
    std::vector<double> gap = values(c, [&](const Result& r) { return r.five[Station] - r.five[Genie]; });
    // Against a point beyond the search, the gap is a bound.
    if (median[Station] >= Above || median[Genie] <= Below)
      std::printf(" > %+.1f |\n", std::min(median[Station], SearchCeiling) - std::max(median[Genie], SearchBottom));
    else if (median[Station] <= Below || median[Genie] >= Above)
      std::printf(" < %+.1f |\n", std::max(median[Station], SearchBottom) - std::min(median[Genie], SearchCeiling));
    else
      std::printf(" %s |\n", Spread(gap, false, "%+.1f").c_str());
    SummaryDb("copy_snr5_" + cc.id, median[Station], "genie", median[Genie]);
    SummaryDb("copy_gap_" + cc.id, Median(gap), "old",
              Median(values(c, [&](const Result& r) { return r.five[Old] - r.five[Genie]; })));
    SummaryDb("copy_peer_" + cc.id, median[Old], "peer", median[Peer]);
  }
  if (fiveOf[Station].count("qrm") && fiveOf[Station].count("20_8k")) {
    std::printf("\nsecond station against clean 20 WPM, 8 kHz (dB):");
    for (int d = 0; d < DecoderCount; d++)
      std::printf(" %s %+.1f%s", decoderNames[d], fiveOf[d]["qrm"] - fiveOf[d]["20_8k"], d + 1 < DecoderCount ? "," : "\n");
    SummaryDb("copy_qrm_loss", fiveOf[Station]["qrm"] - fiveOf[Station]["20_8k"], "genie",
              fiveOf[Genie]["qrm"] - fiveOf[Genie]["20_8k"]);
  }

  if (std::any_of(conditions.begin(), conditions.end(), [](const Condition& c) { return c.noiseDbfs == 0 && !c.fixed.empty(); })) {
    std::printf("\ncharacter error rate (%%) at fixed ratios, median (min..max):\n\n");
    std::printf("| id | condition | SNR | station | old path | multimon-ng | genie |\n|---|---|---|---|---|---|---|\n");
  }
  double sum0[DecoderCount] = {}, sum6[DecoderCount] = {};
  int count0 = 0, count6 = 0;
  for (size_t c = 0; c < conditions.size(); c++) {
    const Condition& cond = conditions[c];
    if (cond.noiseDbfs != 0) continue;
    for (size_t f = 0; f < cond.fixed.size(); f++) {
      std::printf("| %s | %s | %+g dB |", cond.copy.id.c_str(), cond.copy.what.c_str(), cond.fixed[f]);
      double median[DecoderCount];
      for (int d = 0; d < DecoderCount; d++) {
        std::vector<double> v = values(c, [&](const Result& r) { return r.fixedRate[d][f]; });
        median[d] = Median(v);
        std::printf(" %s |", Spread(v, false).c_str());
      }
      std::printf("\n");
      if (cond.fixed[f] == 0 || cond.fixed[f] == -6) {
        for (int d = 0; d < DecoderCount; d++) (cond.fixed[f] == 0 ? sum0 : sum6)[d] += median[d];
        (cond.fixed[f] == 0 ? count0 : count6)++;
      } else {
        bench::Summary(("copy_cer_" + cond.copy.id).c_str(), median[Station], "genie", median[Genie], "%");
        bench::Summary(("copy_cer_" + cond.copy.id + "_old").c_str(), median[Old], "peer", median[Peer], "%");
      }
    }
    if (cond.copy.changeToWpm > 0) {
      std::printf("| %s | characters lost at the change (of the 12 after it) | %+g dB |", cond.copy.id.c_str(),
                  cond.fixed[0]);
      double median[DecoderCount];
      for (int d = 0; d < DecoderCount; d++) {
        std::vector<double> v = values(c, [&](const Result& r) { return static_cast<double>(r.lost[d]); });
        median[d] = Median(v);
        std::printf(" %s |", Spread(v, false, "%.0f").c_str());
      }
      std::printf("\n");
      bench::Summary("copy_lost_speedchange", median[Station], "genie", median[Genie], "characters");
    }
  }
  if (count0) {
    bench::Summary("copy_cer_0db", sum0[Station] / count0, "genie", sum0[Genie] / count0, "%");
    bench::Summary("copy_cer_0db_old", sum0[Old] / count0, "peer", sum0[Peer] / count0, "%");
  }
  if (count6) {
    bench::Summary("copy_cer_m6db", sum6[Station] / count6, "genie", sum6[Genie] / count6, "%");
    bench::Summary("copy_cer_m6db_old", sum6[Old] / count6, "peer", sum6[Peer] / count6, "%");
  }

  bool anyNoise = false;
  for (size_t c = 0; c < conditions.size(); c++) {
    const Condition& cond = conditions[c];
    if (cond.noiseDbfs == 0) continue;
    if (!anyNoise) {
      std::printf("\nnoise alone, characters written a minute, median (min..max):\n\n");
      std::printf("| id | noise | station | old path | multimon-ng |\n|---|---|---|---|---|\n");
      anyNoise = true;
    }
    std::printf("| %s | %g dBFS RMS, %g min |", cond.copy.id.c_str(), cond.noiseDbfs, cond.noiseMinutes);
    double median[DecoderCount];
    for (int d = 0; d < Genie; d++) {
      std::vector<double> v = values(c, [&](const Result& r) { return r.falsePerMinute[d]; });
      median[d] = Median(v);
      std::printf(" %s |", Spread(v, false).c_str());
    }
    std::printf("\n");
    bench::Summary(("false_text_" + cond.copy.id).c_str(), median[Station], "peer", median[Peer],
                   "characters-a-minute");
    bench::Summary(("false_text_" + cond.copy.id + "_old").c_str(), median[Old], "peer", median[Peer],
                   "characters-a-minute");
  }
  std::printf("\nrun in %.0f s, %d processes\n", static_cast<double>(bench::NowNanoseconds() - started) / 1e9,
              parallel);
  std::string command = "rm -rf '" + directory + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "audio_copy: could not remove %s\n", directory.c_str());
  return 0;
}
