// The audio decoder.
//
// Three parts, each fed by the one before:
//
// The gate and the levels (per window of about 16 ms): the noise power per
// block is tracked by a truncated running mean of window powers (windows
// above three times the figure are left out, and the mean of an
// exponential below three means is 0.8428 of the mean, which is divided
// out), started from a low percentile. A window at four times the noise
// or more is "loud"; noise alone makes 1.8 % of them. The gate opens when
// at least one window in nine was loud over the last two seconds, and
// closes once hardly any were for a further second: nothing is decoded
// while it is shut, so noise alone tells nothing and costs almost nothing.
//
// The speed, when the gate opens: the last seconds of blocks are sliced
// into runs by a hard decision on a short window, and the dot is read
// from the short runs. The decoder then starts a little before the
// signal, so the first characters are not lost.
//
// The segment search (per step of about a sixth of a dot): a semi-Markov
// Viterbi search over marks (dot, dash) and spaces (between elements,
// between letters, between words). A mark's evidence is the log
// likelihood ratio of a tone of amplitude A against noise of power s2 per
// block over its blocks, summed coherently over chunks of up to a dot
// (prefix sums of the steps make any chunk's sum one subtraction) and
// non-coherently across chunks, so a residual pitch offset of a few Hz
// costs little: log I0(2 A |S| / s2) - n A^2 / s2 per chunk. A space's is
// 0. Each class has a duration prior around a mean that tracks the
// decided elements one by one (the classes separately, as a hand sender
// varies them), and the tone's amplitude follows the decided marks, so
// both a speed change and a fade are followed within a few elements.
// Decisions are held back by a fixed lag of several dots: the best path's
// segments that ended that long ago are told, in order, as the station's
// receiver tells its samples and characters.
#include "receiver/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "receiver/decoder.h"
#include "receiver/synchro.h"

namespace {

using Complex = std::complex<double>;

constexpr double NegInf = -1e300;

// Rings, all powers of two.
constexpr int HistoryBlocks = 8192;  // blocks kept for a start from the past
constexpr int StepRing = 2048;       // prefix sums and trellis columns kept
constexpr int GateRing = 128;        // gate windows counted (about two seconds)
constexpr int MaxRuns = 256;         // runs measured for the first speed

// The classes of a segment.
enum Class : int { Dot, Dash, ElementGap, LetterGap, WordGapClass, ClassCount };
constexpr bool IsMark(int c) { return c == Dot || c == Dash; }

// log I0(x): a table to 64 in sixteenths, then the asymptote.
struct LogI0Table {
  static constexpr int Per = 16;
  static constexpr int Size = 64 * Per + 2;
  float v[Size];
  LogI0Table() {
    for (int i = 0; i < Size; i++) {
      double x = static_cast<double>(i) / Per;
      // I0 by its series, fine to 64 in double.
      double term = 1, sum = 1, q = x * x / 4;
      for (int k = 1; k < 400; k++) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
      }
      v[i] = static_cast<float>(std::log(sum));
    }
  }
};
const LogI0Table logI0Table;

// A log accurate to about 1e-4, for the asymptote's small correction.
inline double FastLog(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  // log(m) around 0.75 by a short series in t = (m - 0.75) / (m + 0.75).
  double t = (m - 0.75) / (m + 0.75), t2 = t * t;
  double logm = -0.28768207245178090 + 2 * t * (1 + t2 * (1.0 / 3 + t2 * (0.2 + t2 / 7)));
  return logm + e * 0.69314718055994531;
}

inline double LogI0(double x) {
  if (x < 64) {
    double at = x * LogI0Table::Per;
    int i = static_cast<int>(at);
    double f = at - i;
    return logI0Table.v[i] + f * (logI0Table.v[i + 1] - logI0Table.v[i]);
  }
  // x - log(2 pi x) / 2 + log(1 + 1 / (8x))
  return x - 0.5 * FastLog(6.283185307179586 * x) + 1.0 / (8 * x);
}

// The station's tick, ms.
constexpr double TickMs = 1000.0 * TimerDivisor / TimerClock;

}  // namespace

struct AudioDecoder::State {
  double blockSeconds = 0.001;
  double blockMs = 1;
  ReceiveEvents* consumers[MaxConsumers] = {};
  int consumerCount = 0;

  // The input, kept for a start from the past.
  std::vector<std::complex<float>> history;  // HistoryBlocks
  int64_t blocksIn = 0;

  // The gate.
  int gateBlocks = 16;
  Complex gateSum;
  int gateFill = 0;
  double noise = 0;  // noise power per block
  int noiseWindows = 0;
  double startPowers[32] = {};
  uint8_t loud[GateRing] = {};
  int loudAt = 0, loudCount = 0, gateWindows = 0;
  double loudLevel = 0;  // mean power per block of loud windows
  bool open = false;
  int quietWindows = 0;

  // The search (valid while open).
  int stepBlocks = 10;
  int64_t nextBlock = 0;  // first block not yet taken into a step
  int64_t step = 0;       // steps taken: prefix sums known at boundaries 0..step
  int64_t stepOrigin = 0; // the block at which step boundary 0 lies
  std::vector<Complex> prefix;  // StepRing, boundary t at t % StepRing
  struct Column {
    double score[ClassCount];
    int32_t start[ClassCount];  // the boundary the segment ending here started at
    int8_t prev[ClassCount];    // the class of the segment before it
    double bestMark, bestSpace;
    int8_t bestMarkClass, bestSpaceClass;
  };
  std::vector<Column> trellis;  // StepRing
  int64_t committed = 0;        // the boundary up to which segments are told
  int committedClass = WordGapClass;
  struct Segment {
    int32_t start, end;
    int8_t cls;
  };
  std::vector<Segment> path;  // a traceback, latest first

  // The levels and lengths the search uses (blocks).
  double amplitude = 0;  // tone amplitude per block
  double mean[ClassCount] = {};
  int lagSteps = 40;

  // The character being received and the screen's sample clock.
  uint8_t pattern[35] = {};
  int positions = 0;  // positions of pattern written
  int elements = 0;
  bool charPending = false;  // marks told since the last character's end
  bool charToldEarly = false, wordToldEarly = false;
  int16_t samplePeriod = 0;
  double toldWpm = 0;
  double dotMs = 0;

  // The first speed's runs.
  double runs[MaxRuns] = {};

  void Clear();
  void Tell(auto&& f) {
    for (int i = 0; i < consumerCount; i++) f(consumers[i]);
  }
  void TakeBlock(const AudioBlock& block);
  void GateWindow(double power);
  void Open();
  void Close();
  bool EstimateDot(double& dot);
  void RunSteps();
  void Advance();
  double MarkEvidence(int64_t from, int64_t to, double k1, double k2) const;
  void Decide(bool final);
  void Commit(const Segment& segment);
  void Samples(bool mark, double blocks, int shownAtMost);
  void EndCharacter();
  void UpdateSpeed();
  void SetSpeed(double dotBlocks);
  double Prior(int cls, double d) const {
    double z = d - mean[cls];
    return priorBase[cls] - priorScale[cls] * z * z;
  }
  void PlanPriors();
  double priorScale[ClassCount] = {}, priorBase[ClassCount] = {}, wordGapTail = 0;
};

void AudioDecoder::State::Clear() {
  std::fill(history.begin(), history.end(), std::complex<float>{});
  blocksIn = 0;
  gateSum = {};
  gateFill = 0;
  noise = 0;
  noiseWindows = 0;
  std::fill(std::begin(loud), std::end(loud), 0);
  loudAt = loudCount = gateWindows = 0;
  loudLevel = 0;
  open = false;
  quietWindows = 0;
  nextBlock = step = stepOrigin = 0;
  committed = 0;
  committedClass = WordGapClass;
  amplitude = 0;
  positions = elements = 0;
  std::fill(std::begin(pattern), std::end(pattern), 0);
  charPending = charToldEarly = wordToldEarly = false;
  samplePeriod = 0;
  toldWpm = 0;
  dotMs = 0;
}

void AudioDecoder::State::TakeBlock(const AudioBlock& block) {
  history[static_cast<size_t>(blocksIn % HistoryBlocks)] = {block.re, block.im};
  blocksIn++;
  gateSum += Complex{block.re, block.im};
  if (++gateFill == gateBlocks) {
    GateWindow(std::norm(gateSum) / gateBlocks);
    gateSum = {};
    gateFill = 0;
  }
  if (open && blocksIn - nextBlock >= stepBlocks) RunSteps();
}

void AudioDecoder::State::GateWindow(double power) {
  // The noise: a robust start, then the truncated mean.
  if (noiseWindows < 32) {
    startPowers[noiseWindows++] = power;
    double sorted[32];
    std::copy(startPowers, startPowers + noiseWindows, sorted);
    std::sort(sorted, sorted + noiseWindows);
    // The 10th percentile of an exponential is 0.105 of its mean.
    noise = std::max(1e-30, sorted[noiseWindows / 10] / (noiseWindows >= 10 ? 0.105 : 0.7));
    if (noiseWindows < 32) return;
  } else if (power < 3 * noise) {
    noise += (power / 0.8428 - noise) / 256;
  }
  bool isLoud = power > 4 * noise;
  loudCount += static_cast<int>(isLoud) - loud[loudAt];
  loud[loudAt] = isLoud;
  loudAt = (loudAt + 1) % GateRing;
  if (gateWindows < GateRing) gateWindows++;
  if (isLoud) loudLevel = loudLevel == 0 ? power : loudLevel + (power - loudLevel) / 8;
  if (!open) {
    if (gateWindows == GateRing && loudCount >= GateRing / 9) Open();
  } else {
    quietWindows = loudCount <= GateRing / 40 ? quietWindows + 1 : 0;
    if (quietWindows > GateRing / 2) Close();
  }
}

// The dot from the runs of a hard decision over the last seconds: the
// shortest common run, marks and spaces alike (dots and the gaps between
// elements).
bool AudioDecoder::State::EstimateDot(double& dot) {
  int64_t span = std::min<int64_t>(blocksIn, std::min<int64_t>(HistoryBlocks - 64, static_cast<int64_t>(3.0 / blockSeconds)));
  int w = std::max(1, static_cast<int>(std::lround(0.008 / blockSeconds)));
  double tone = std::max(0.0, (loudLevel - noise) / gateBlocks);  // A^2 per block
  // On at 60 % of the tone's power over a window, off at 30 %.
  double on = noise * w + 0.6 * tone * w * w, off = noise * w + 0.3 * tone * w * w;
  Complex sum;
  int64_t first = blocksIn - span;
  bool mark = false;
  int64_t runStart = first + w;
  int count = 0;
  for (int64_t b = first; b < blocksIn; b++) {
    auto v = history[static_cast<size_t>(b % HistoryBlocks)];
    sum += Complex{v.real(), v.imag()};
    if (b - first >= w) {
      auto o = history[static_cast<size_t>((b - w) % HistoryBlocks)];
      sum -= Complex{o.real(), o.imag()};
    } else {
      continue;
    }
    double p = std::norm(sum);
    bool now = mark ? p > off : p > on;
    if (now != mark) {
      double length = static_cast<double>(b - runStart);
      if (runStart > first + w && count < MaxRuns && length * blockSeconds > 0.012) runs[count++] = length;
      runStart = b;
      mark = now;
    }
  }
  if (count < 6) return false;
  std::sort(runs, runs + count);
  double low = runs[count / 5];
  // The median of the runs near it.
  int n = 0;
  double near[MaxRuns];
  for (int i = 0; i < count; i++)
    if (runs[i] > 0.5 * low && runs[i] < 1.8 * low) near[n++] = runs[i];
  std::nth_element(near, near + n / 2, near + n);
  dot = std::clamp(near[n / 2], 0.020 / blockSeconds, 0.150 / blockSeconds);
  return true;
}

void AudioDecoder::State::SetSpeed(double dot) {
  mean[Dot] = dot;
  mean[Dash] = 3 * dot;
  mean[ElementGap] = dot;
  mean[LetterGap] = 3 * dot;
  mean[WordGapClass] = 7 * dot;
  PlanPriors();
}

void AudioDecoder::State::Open() {
  double dot = 0;
  if (!EstimateDot(dot)) return;
  open = true;
  quietWindows = 0;
  SetSpeed(dot);
  stepBlocks = std::clamp(static_cast<int>(std::lround(dot / 6)), 1, 16);
  lagSteps = static_cast<int>(std::lround(7 * dot / stepBlocks));
  amplitude = std::sqrt(std::max(1e-30, (loudLevel - noise) / gateBlocks));
  // Start from the past.
  int64_t back = std::min<int64_t>(blocksIn, std::min<int64_t>(HistoryBlocks - 64, static_cast<int64_t>(3.0 / blockSeconds)));
  stepOrigin = blocksIn - back;
  nextBlock = stepOrigin;
  step = 0;
  prefix[0] = {};
  Column& c = trellis[0];
  for (int k = 0; k < ClassCount; k++) {
    c.score[k] = NegInf;
    c.start[k] = 0;
    c.prev[k] = WordGapClass;
  }
  c.score[WordGapClass] = 0;
  c.bestMark = NegInf;
  c.bestMarkClass = Dot;
  c.bestSpace = 0;
  c.bestSpaceClass = WordGapClass;
  committed = 0;
  committedClass = WordGapClass;
  charToldEarly = wordToldEarly = false;
  UpdateSpeed();
  RunSteps();
}

void AudioDecoder::State::Close() {
  Decide(true);
  open = false;
  quietWindows = 0;
}

void AudioDecoder::State::RunSteps() {
  while (blocksIn - nextBlock >= stepBlocks) {
    Complex sum;
    for (int i = 0; i < stepBlocks; i++) {
      auto v = history[static_cast<size_t>((nextBlock + i) % HistoryBlocks)];
      sum += Complex{v.real(), v.imag()};
    }
    nextBlock += stepBlocks;
    prefix[static_cast<size_t>((step + 1) % StepRing)] = prefix[static_cast<size_t>(step % StepRing)] + sum;
    step++;
    Advance();
    Decide(false);
  }
}

void AudioDecoder::State::PlanPriors() {
  // d in blocks; a normal spread around the class's mean.
  static constexpr double spread[ClassCount] = {0.30, 0.25, 0.35, 0.30, 0.30};
  for (int c = 0; c < ClassCount; c++) {
    double sd = spread[c] * mean[c];
    priorScale[c] = 0.5 / (sd * sd);
    priorBase[c] = -std::log(sd);
  }
  wordGapTail = -std::log(0.30 * mean[WordGapClass]);
}

double AudioDecoder::State::MarkEvidence(int64_t from, int64_t to, double k1, double k2) const {
  Complex s = prefix[static_cast<size_t>(to % StepRing)] - prefix[static_cast<size_t>(from % StepRing)];
  return LogI0(k1 * std::abs(s)) - k2 * static_cast<double>((to - from) * stepBlocks);
}

// The trellis column at the new boundary `step`.
void AudioDecoder::State::Advance() {
  const int64_t t = step;
  Column& col = trellis[static_cast<size_t>(t % StepRing)];
  const double sb = stepBlocks;
  const double k1 = 2 * amplitude / noise, k2 = amplitude * amplitude / noise;
  static constexpr double logHalf = -0.6931471805599453;
  static constexpr double afterMark[3] = {-0.5108256237659907, -1.2039728043259361, -2.3025850929940455};
  for (int k = 0; k < ClassCount; k++) {
    col.score[k] = NegInf;
    col.start[k] = static_cast<int32_t>(t);
    col.prev[k] = WordGapClass;
  }
  // Marks: chunks of up to a dot (at most 40 ms), anchored at the end.
  const int chunk = std::max(1, static_cast<int>(std::lround(std::min(mean[Dot], 0.040 / blockSeconds) / sb)));
  const int markMin = std::max(1, static_cast<int>(0.3 * mean[Dot] / sb));
  const int markMax = std::max(markMin + 1, static_cast<int>(1.9 * mean[Dash] / sb) + 1);
  double full = 0;  // evidence of the whole chunks nearest the end
  int fullChunks = 0;
  for (int d = 1; d <= markMax; d++) {
    int64_t from = t - d;
    if (from < committed) break;
    int whole = d / chunk;
    while (fullChunks < whole) {
      full += MarkEvidence(t - (fullChunks + 1) * chunk, t - fullChunks * chunk, k1, k2);
      fullChunks++;
    }
    if (d < markMin) continue;
    const Column& before = trellis[static_cast<size_t>(from % StepRing)];
    if (before.bestSpace <= NegInf) continue;
    double e = full;
    if (d > whole * chunk) e += MarkEvidence(from, t - whole * chunk, k1, k2);
    double base = before.bestSpace + e + logHalf;
    double length = d * sb;
    for (int c = Dot; c <= Dash; c++) {
      double v = base + Prior(c, length);
      if (v > col.score[c]) {
        col.score[c] = v;
        col.start[c] = static_cast<int32_t>(from);
        col.prev[c] = before.bestSpaceClass;
      }
    }
  }
  // Spaces.
  const int spaceMax = static_cast<int>(mean[WordGapClass] / sb) + 1;
  for (int d = 1; d <= spaceMax; d++) {
    int64_t from = t - d;
    if (from < committed) break;
    const Column& before = trellis[static_cast<size_t>(from % StepRing)];
    if (before.bestMark <= NegInf) continue;
    double length = d * sb;
    for (int c = ElementGap; c <= WordGapClass; c++) {
      double prior = c == WordGapClass && length > mean[WordGapClass] ? wordGapTail : Prior(c, length);
      double v = before.bestMark + afterMark[c - ElementGap] + prior;
      if (v > col.score[c]) {
        col.score[c] = v;
        col.start[c] = static_cast<int32_t>(from);
        col.prev[c] = before.bestMarkClass;
      }
    }
  }
  // A word gap goes on for free past its mean.
  if (t >= 1) {
    const Column& last = trellis[static_cast<size_t>((t - 1) % StepRing)];
    if (last.score[WordGapClass] > NegInf && static_cast<double>(t - 1 - last.start[WordGapClass]) * sb >= mean[WordGapClass] &&
        last.score[WordGapClass] >= col.score[WordGapClass]) {
      col.score[WordGapClass] = last.score[WordGapClass];
      col.start[WordGapClass] = last.start[WordGapClass];
      col.prev[WordGapClass] = last.prev[WordGapClass];
    }
  }
  col.bestMark = std::max(col.score[Dot], col.score[Dash]);
  col.bestMarkClass = col.score[Dot] >= col.score[Dash] ? Dot : Dash;
  col.bestSpace = NegInf;
  col.bestSpaceClass = WordGapClass;
  for (int c = ElementGap; c <= WordGapClass; c++)
    if (col.score[c] > col.bestSpace) {
      col.bestSpace = col.score[c];
      col.bestSpaceClass = static_cast<int8_t>(c);
    }
}

// Tells the best path's segments that ended a lag ago (all of them when
// final), and the end of a character or word that a long space already
// makes sure.
void AudioDecoder::State::Decide(bool final) {
  const int64_t t = step;
  const Column& col = trellis[static_cast<size_t>(t % StepRing)];
  int cls = 0;
  for (int c = 1; c < ClassCount; c++)
    if (col.score[c] > col.score[cls]) cls = c;
  if (col.score[cls] <= NegInf) return;
  path.clear();
  int64_t end = t;
  while (end > committed) {
    const Column& at = trellis[static_cast<size_t>(end % StepRing)];
    int64_t start = std::max<int64_t>(at.start[cls], committed);
    path.push_back(Segment{static_cast<int32_t>(start), static_cast<int32_t>(end), static_cast<int8_t>(cls)});
    cls = at.prev[cls];
    end = start;
  }
  // Oldest first.
  for (size_t i = path.size(); i-- > 0;) {
    const Segment& s = path[i];
    if (!final && s.end > t - lagSteps) {
      // The segment still open at the lag: a space that must already be
      // longer than a gap between elements ends the character.
      if (i == path.size() - 1 && !IsMark(s.cls) && !IsMark(committedClass)) break;
      if (i == path.size() - 1 && !IsMark(s.cls) && IsMark(committedClass) && i == 0) {
        double length = static_cast<double>(t - s.start) * stepBlocks;
        if (!charToldEarly && charPending && length > 2.2 * mean[ElementGap] && length > 1.5 * mean[Dot]) {
          Samples(false, 3 * samplePeriod * TickMs / blockMs, 3);
          EndCharacter();
          charToldEarly = true;
        }
        if (charToldEarly && !wordToldEarly && length > 1.9 * mean[LetterGap] && length > 5 * mean[Dot]) {
          Tell([](ReceiveEvents* c) { c->WordGap(); });
          wordToldEarly = true;
        }
      }
      break;
    }
    Commit(s);
  }
  if (final && charPending) EndCharacter();
}

void AudioDecoder::State::Samples(bool mark, double blocks, int shownAtMost) {
  double periodBlocks = samplePeriod * TickMs / blockMs;
  int n = std::max(1, static_cast<int>(std::lround(blocks / periodBlocks)));
  if (!mark) n = std::min(n, 8);
  for (int i = 0; i < n; i++) {
    bool shown = i < shownAtMost;
    Tell([&](ReceiveEvents* c) { c->Sampled(mark, shown); });
  }
}

void AudioDecoder::State::EndCharacter() {
  if (!charPending) return;
  CorrectedText line = CorrectedLine(pattern, positions);
  MorseCode code = PatternCode(pattern, positions);
  BoundedText<3> text = CodeText(code);
  Tell([&](ReceiveEvents* c) { c->PatternFound(pattern, positions, line); });
  Tell([&](ReceiveEvents* c) { c->CharacterDecoded(code, text); });
  std::fill(std::begin(pattern), std::end(pattern), 0);
  positions = 0;
  elements = 0;
  charPending = false;
}

void AudioDecoder::State::Commit(const Segment& s) {
  const double length = static_cast<double>(s.end - s.start) * stepBlocks;
  const int cls = s.cls;
  committed = s.end;
  committedClass = cls;
  // Only this segment's end may be where the path goes on.
  Column& at = trellis[static_cast<size_t>(s.end % StepRing)];
  for (int c = 0; c < ClassCount; c++)
    if (c != cls) at.score[c] = NegInf;
  if (IsMark(cls)) {
    at.bestSpace = NegInf;
    at.bestMark = at.score[cls];
    at.bestMarkClass = static_cast<int8_t>(cls);
  } else {
    at.bestMark = NegInf;
    at.bestSpace = at.score[cls];
    at.bestSpaceClass = static_cast<int8_t>(cls);
  }
  if (length <= 0) return;
  // The lengths and the tone's level follow what was decided.
  const double rate = 0.25;
  mean[cls] += rate * (std::clamp(length, 0.5 * mean[cls], 2.0 * mean[cls]) - mean[cls]);
  if (IsMark(cls)) {
    // Keep the classes apart.
    mean[Dash] = std::max(mean[Dash], 2.0 * mean[Dot]);
    Complex sum = prefix[static_cast<size_t>(s.end % StepRing)] - prefix[static_cast<size_t>(s.start % StepRing)];
    double a2 = std::max(0.0, (std::norm(sum) - length * noise) / (length * length));
    amplitude += 0.35 * (std::sqrt(a2) - amplitude);
    amplitude = std::max(amplitude, std::sqrt(noise) * 0.05);
  } else {
    mean[LetterGap] = std::max(mean[LetterGap], 1.8 * mean[ElementGap]);
    mean[WordGapClass] = std::max(mean[WordGapClass], 1.6 * mean[LetterGap]);
  }
  if (cls == Dot) mean[Dash] += 0.05 * (3 * mean[Dot] - mean[Dash]);
  if (cls == Dash) mean[Dot] += 0.05 * (mean[Dash] / 3 - mean[Dot]);
  PlanPriors();
  UpdateSpeed();

  switch (cls) {
    case Dot:
    case Dash: {
      int marks = cls == Dot ? 1 : 3;
      if (positions > 0 && positions < 33) pattern[++positions] = 0;
      for (int m = 0; m < marks && positions < 33; m++) pattern[++positions] = 1;
      elements++;
      charPending = true;
      charToldEarly = wordToldEarly = false;
      Samples(true, length, 1 << 20);
      break;
    }
    case ElementGap:
      Samples(false, length, 2);
      break;
    case LetterGap:
    case WordGapClass:
      if (!charToldEarly) {
        Samples(false, std::min(length, 3 * samplePeriod * TickMs / blockMs), 3);
        EndCharacter();
      }
      if (cls == WordGapClass && !wordToldEarly) Tell([](ReceiveEvents* c) { c->WordGap(); });
      charToldEarly = wordToldEarly = false;
      break;
  }
}

void AudioDecoder::State::UpdateSpeed() {
  dotMs = mean[Dot] * blockMs;
  double wpm = 1200.0 / dotMs;
  if (samplePeriod == 0 || std::fabs(wpm - toldWpm) >= 1.0) {
    int16_t period = static_cast<int16_t>(std::clamp(std::lround(0.75 * dotMs / TickMs), 2L, 60L));
    SpeedStep direction = samplePeriod == 0 ? SpeedStep::Held : wpm > toldWpm ? SpeedStep::Faster : SpeedStep::Slower;
    samplePeriod = period;
    toldWpm = std::round(wpm);
    SpeedChange change{direction, true, true, period, static_cast<int>(toldWpm)};
    Tell([&](ReceiveEvents* c) { c->SpeedChanged(change); });
  }
}

AudioDecoder::AudioDecoder() : s_(std::make_unique<State>()) {}
AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::Start(double blockSeconds) {
  State& s = *s_;
  s.blockSeconds = std::clamp(blockSeconds, 0.0005, 0.002);
  s.blockMs = s.blockSeconds * 1000;
  s.history.assign(HistoryBlocks, {});
  s.prefix.assign(StepRing, {});
  s.trellis.assign(StepRing, State::Column{});
  s.path.clear();
  s.path.reserve(StepRing);
  s.gateBlocks = std::max(4, static_cast<int>(std::lround(0.016 / s.blockSeconds)));
  s.Clear();
}

bool AudioDecoder::Listen(ReceiveEvents* consumer) {
  auto* end = s_->consumers + s_->consumerCount;
  if (std::find(s_->consumers, end, consumer) != end) return true;
  if (s_->consumerCount == MaxConsumers) return false;
  s_->consumers[s_->consumerCount++] = consumer;
  return true;
}

void AudioDecoder::StopListening(ReceiveEvents* consumer) {
  auto* end = s_->consumers + s_->consumerCount;
  auto* at = std::find(s_->consumers, end, consumer);
  if (at == end) return;
  std::copy(at + 1, end, at);
  s_->consumers[--s_->consumerCount] = nullptr;
}

void AudioDecoder::Reset() { s_->Clear(); }

void AudioDecoder::Feed(const AudioBlock* blocks, int count) {
  if (s_->history.empty()) Start(s_->blockSeconds);
  for (int i = 0; i < count; i++) s_->TakeBlock(blocks[i]);
}

void AudioDecoder::Finish() {
  State& s = *s_;
  if (s.open) s.Close();
}

int AudioDecoder::WordsPerMinute() const { return s_->open ? static_cast<int>(s_->toldWpm) : 0; }

double AudioDecoder::DecisionDelaySeconds() const {
  const State& s = *s_;
  return s.lagSteps * s.stepBlocks * s.blockSeconds;
}
