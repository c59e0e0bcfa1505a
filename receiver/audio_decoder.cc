// The audio decoder.
//
// The gate (per window of about 16 ms). The noise power per block is the
// truncated mean of the last two seconds' window powers (the mean of those
// below twice the figure, over 0.687, which is the share of an
// exponential's mean below two means), climbing from below so that weak
// marks are not taken in. A window at five times the noise is loud (0.7 %
// of noise alone). The gate tries to open when one window in ten was loud
// over two seconds and the detector has had a pitch for 2.5 s, and opens
// only when the likeliest reading of what it kept has dots 9 dB out of the
// noise; it shuts once nothing was decided a mark for three seconds and
// hardly a window is loud. While it is shut nothing is searched: noise
// alone tells nothing and costs a few ns a block.
//
// Silence. A muted or lost source hands exact zeros, and one turned down
// hands a floor far below the noise measured; neither tells anything.
// Once a noise is known, a window of zeros or of an energy a hundredth of
// the noise's is kept out of the noise's figure; a second of them ends the
// over (what is pending is told) and the gate starts afresh, its noise
// unknown, from the first window that is not silent, so nothing before
// the silence is searched again. A floor that rises far while the gate is
// shut is learnt afresh the same way, and the gate opens only on loud
// windows with a space after them. Zeros while no noise is known (a
// noiseless source) are its spaces and are read as such.
//
// The speed, when the gate opens: the kept seconds are searched (as below)
// at a ladder of speeds from 10 to 48 WPM at one common step of 8 ms, so
// the evidence is the same for all and the lengths alone choose; the
// noise and the tone's amplitude come from the spaces and marks of the
// likeliest path. The search then starts from the past, so the first
// characters are not lost. A search locked two or three times off (it
// reads every mark as one class, or hardly a gap inside a character) is
// explored again.
//
// The search (per step of a sixth of a dot): a semi-Markov Viterbi search
// over segments, marks (dot, dash) and spaces (between elements, letters,
// words), each state carrying the code tree's node of its character, so a
// mark goes on only to a prefix of a character the station reads and a
// longer gap ends only a whole one. A mark's evidence is the log
// likelihood ratio of a tone of amplitude A against noise of power s2 a
// block, log I0(2 A |S| / s2) - n A^2 / s2, for each chunk of up to a dot
// (at most 40 ms) summed coherently (prefix sums of the steps make any
// chunk's sum one subtraction), the chunks added non-coherently; it is
// weighed at the smoothed amplitude and, at a cost, at the last mark's own
// or the loud windows' when lower, so a fade deeper than the smoothed
// figure has followed keeps its marks. A space's evidence is 0. Each
// class's length has a normal prior around its mean, a unit (the dot)
// that every element moves times a proportion that its own class moves,
// so a change of speed moves all the classes while a hand sender's own
// proportions are kept. The residual offset of the detector's pitch is
// measured from the phase steps within marks and the steps turned back by
// it. States far below the best at their boundary are not gone on from.
//
// Decisions: the amplitude follows each whole mark of the best path at
// once; its segments are told a lag of seven dots after they end, in
// order, as the station's receiver tells its samples and characters.
#include "receiver/audio_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/morse.h"
#include "platform/platform.h"
#include "receiver/decoder.h"
#include "receiver/synchro.h"

namespace {

using Complex = std::complex<double>;

constexpr double NegInf = -1e300;

// Rings, all powers of two.
// Steps a dot in the search.
constexpr double StepsADot = 6;
// Dots a decision is held back for.
constexpr double LagDots = 7;
// A mark is also weighed at the amplitude of the last marks alone, at a
// cost of this log.
constexpr double FadedPenalty = 1.5;
// How far each mark moves the residual offset of the pitch towards what
// it measured, and the most it may be.
constexpr double OffsetRate = 0.1;
constexpr double MostOffsetHz = 15;
// The least the detector must have had a pitch for before the gate opens,
// seconds: the speed is explored over what it has heard since.
constexpr double LeastKeptSeconds = 2.5;
// The least energy of a dot, over the noise's power a block, at which the
// gate opens (9 dB).
constexpr double LeastDotEnergy = 8;
// How far each mark moves the tone's amplitude towards its own.
constexpr double AmplitudeRate = 0.3;
constexpr double FastAmplitudeRate = 1.0;
// How far (in the log) each element moves the unit and its own class's
// proportion towards what it measured.
constexpr double UnitRate = 0.05;
constexpr double ProportionRate = 0.1;
constexpr int HistoryBlocks = 8192;  // blocks kept for a start from the past
constexpr int StepRing = 1024;       // prefix sums and trellis columns kept
constexpr int GateRing = 128;        // gate windows counted (about two seconds)
constexpr int SilentWindows = 64;    // windows of silence that end an over (about a second)
// An energy a block at or below which a window is digital silence, and the
// least the noise's figure may be.
constexpr double Silent = 1e-24;
constexpr double LeastNoise = 1e-30;

// The classes of a segment.
enum Class : int { Dot, Dash, ElementGap, LetterGap, WordGapClass, ClassCount };
constexpr bool IsMark(int c) { return c == Dot || c == Dash; }
constexpr uint8_t MarkClasses = 1 << Dot | 1 << Dash;
constexpr uint8_t SpaceClasses = 1 << ElementGap | 1 << LetterGap | 1 << WordGapClass;
// A segment's end that scores this far (in natural log units) below the
// best at its boundary is not gone on from.
constexpr double Beam = 10;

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

[[gnu::always_inline]] inline double LogI0(double x) {
  if (x < 64) {
    double at = x * LogI0Table::Per;
    int i = static_cast<int>(at);
    double f = at - i;
    return logI0Table.v[i] + f * (logI0Table.v[i + 1] - logI0Table.v[i]);
  }
  // x - log(2 pi x) / 2 + log(1 + 1 / (8x))
  return x - 0.5 * FastLog(6.283185307179586 * x) + 1.0 / (8 * x);
}

// The mean of window powers of noise alone among those of a signal: the
// mean of an exponential's values below two means is 0.687 of its mean,
// so the mean of those below twice the figure, over 0.687, is the figure,
// when marks stand above it. Started below it (from the 10th
// percentile, which is 0.105 of the mean of noise alone) and climbing, it
// stops at the noise's figure rather than at one that takes marks in.
double TruncatedMean(const double* powers, int count) {
  double sorted[GateRing];
  std::copy(powers, powers + count, sorted);
  std::nth_element(sorted, sorted + count / 10, sorted + count);
  double mean = 0.8 * sorted[count / 10] / 0.105;
  for (int pass = 0; pass < 40; pass++) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < count; i++)
      if (powers[i] < 2 * mean) {
        sum += powers[i];
        n++;
      }
    if (n == 0) break;
    double next = std::max(1e-30, sum / n / 0.6870);
    bool settled = std::fabs(next - mean) < 1e-3 * mean;
    mean = next;
    if (settled) break;
  }
  return mean;
}

// The code tree: node 1 is no element yet, node n's elements go on to
// 2n (a dot) and 2n + 1 (a dash); node 0 ends as a character and goes on
// to none, for the start of the search.
constexpr int TreeNodes = 256;
struct CodeTree {
  bool prefix[TreeNodes] = {};  // some character begins with these elements
  bool ends[TreeNodes] = {};    // they are a character the station reads
  bool goesOn[TreeNodes] = {};  // some longer character begins with them
  CodeTree() {
    ends[0] = true;
    for (const morse::Sign& sign : morse::signs) {
      if (sign.decoded == nullptr) continue;
      int node = 1;
      for (const char* e = sign.elements; *e; e++) {
        if (node > 1) goesOn[node] = true;
        node = node * 2 + (*e == '-');
        prefix[node] = true;
      }
      ends[node] = true;
    }
  }
};
const CodeTree tree;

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
  double gateNoise = 0;
  double powers[GateRing] = {};
  uint8_t loud[GateRing] = {};
  int loudAt = 0, loudCount = 0, gateWindows = 0;
  double loudLevel = 0;  // mean power per block of loud windows
  bool open = false;
  int quietWindows = 0;
  int holdOff = 0;  // windows before the gate may try to open again
  int refusedOpens = 0;  // tries in a row that found no signal
  int64_t lastMark = 0;  // the block at which the last decided mark ended
  int64_t firstPitch = -1;  // the first block the detector had a pitch for
  double gateEnergy = 0;     // sum of |block|^2 over the window so far
  int silentRun = 0;         // windows in a row that were silent or far down
  int raisedRun = 0;         // windows in a row far above the noise while the gate is shut
  bool afterSilence = false; // the gate started afresh and has heard only silence since
  int64_t keptFrom = 0;      // the first block after the last silence: nothing before it is searched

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
    uint8_t node[ClassCount];   // the code tree's node of the character so far
    uint8_t alive;              // the classes within the beam of the best
  };
  std::vector<Column> trellis;  // StepRing
  int64_t committed = 0;        // the boundary up to which segments are told
  int64_t levelMarkEnd = -1;    // the end of the mark the amplitude last followed
  int committedClass = WordGapClass;
  struct Segment {
    int32_t start, end;
    int8_t cls;
  };
  std::vector<Segment> path;  // a traceback, latest first

  // The levels and lengths the search uses (blocks).
  double amplitude = 0;      // tone amplitude per block
  double fastAmplitude = 0;  // the same, following each mark closely
  double mean[ClassCount] = {};
  double unit = 0;                     // the dot of the speed heard, blocks
  double proportion[ClassCount] = {};  // each class's mean in units
  int lagSteps = 40;

  // The character being received and the screen's sample clock.
  uint8_t pattern[35] = {};
  int positions = 0;  // positions of pattern written
  bool charPending = false;  // marks told since the last character's end
  bool charToldEarly = false, wordToldEarly = false;
  int16_t samplePeriod = 0;
  double toldWpm = 0;
  double dotMs = 0;


  void Clear();
  void Tell(auto&& f) {
    for (int i = 0; i < consumerCount; i++) f(consumers[i]);
  }
  void TakeBlock(const AudioBlock& block);
  void GateWindow(double power, double energy);
  void AfreshAfterSilence();
  void Open();
  void Close();
  void RunSteps(bool decide);
  void Begin(double dot, int blocksAStep, int64_t from);
  int64_t KeptFrom() const;
  double Explore();
  void Relock();
  int StepFor(double dot) const { return std::clamp(static_cast<int>(std::lround(dot / StepsADot)), 1, 16); }
  uint32_t recentMarks = 0;  // the classes of the last 24 marks decided, a bit each (1 a dash)
  uint32_t recentGaps = 0;   // the same of the gaps (1 one inside a character)
  int marksSeen = 0;         // marks decided since the search began
  int relockHold = 0;        // marks before the speed may be explored again
  bool relockWanted = false;
  bool justOpened = false;  // the gate opened on this search's speed
  void LevelsFromPath();
  void FollowOffset(int64_t from, int64_t to);
  double offsetHz = 0;    // the residual offset of the pitch the steps are turned back by
  double turnPhase = 0;   // how far they are turned back at the next step
  void MarkPower(int64_t from, int64_t to, double& power, double& squares) const;
  // A mark's chunks: up to a dot, at most 40 ms.
  int ChunkSteps() const {
    return std::max(1, static_cast<int>(std::lround(std::min(mean[Dot], 0.040 / blockSeconds) / stepBlocks)));
  }
  void Advance();
  struct Evidence {
    double full, faded;  // at the tone's amplitude, and at FadedAmplitude of it
  };
  Evidence MarkEvidence(int64_t from, int64_t to) const;
  double k1 = 0, k2 = 0, f1 = 0, f2 = 0;  // the evidence's factors for both
  bool weighFaded = false;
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
  gateNoise = 0;
  std::fill(std::begin(powers), std::end(powers), 0.0);
  std::fill(std::begin(loud), std::end(loud), 0);
  loudAt = loudCount = gateWindows = 0;
  loudLevel = 0;
  open = false;
  quietWindows = 0;
  holdOff = 0;
  refusedOpens = 0;
  firstPitch = -1;
  gateEnergy = 0;
  silentRun = raisedRun = 0;
  afterSilence = false;
  keptFrom = 0;
  relockHold = 0;
  relockWanted = false;
  lastMark = 0;
  nextBlock = step = stepOrigin = 0;
  committed = 0;
  committedClass = WordGapClass;
  amplitude = fastAmplitude = 0;
  positions = 0;
  std::fill(std::begin(pattern), std::end(pattern), 0);
  charPending = charToldEarly = wordToldEarly = false;
  samplePeriod = 0;
  toldWpm = 0;
  dotMs = 0;
}

void AudioDecoder::State::TakeBlock(const AudioBlock& block) {
  // Before the detector first has a pitch its sums hold no tone.
  if (block.pitchMoved && firstPitch < 0) firstPitch = blocksIn;
  // A move of the detector's pitch (pitchMoved) changes the residual
  // offset, which the marks that follow measure again; the detector's
  // phase goes on through a nudge, so the sums stay coherent across it.
  history[static_cast<size_t>(blocksIn % HistoryBlocks)] = {block.re, block.im};
  blocksIn++;
  gateSum += Complex{block.re, block.im};
  gateEnergy += static_cast<double>(block.re) * block.re + static_cast<double>(block.im) * block.im;
  if (++gateFill == gateBlocks) {
    GateWindow(std::norm(gateSum) / gateBlocks, gateEnergy / gateBlocks);
    gateSum = {};
    gateEnergy = 0;
    gateFill = 0;
  }
  if (open && blocksIn - nextBlock >= stepBlocks) RunSteps(true);
}

// After a second of silence: the over ends, and the gate starts afresh
// from what comes next, its noise unknown.
void AudioDecoder::State::AfreshAfterSilence() {
  if (open) Close();
  std::fill(std::begin(powers), std::end(powers), 0.0);
  std::fill(std::begin(loud), std::end(loud), 0);
  loudAt = loudCount = gateWindows = 0;
  loudLevel = 0;
  noise = gateNoise = 0;
  quietWindows = holdOff = refusedOpens = 0;
  keptFrom = blocksIn;
  afterSilence = true;
}

void AudioDecoder::State::GateWindow(double power, double energy) {
  // Silence, or a floor far below the noise measured, tells nothing. (With
  // 16 blocks' energy a hundredth of the noise's is out of reach of noise
  // alone.) Zeros while no noise is known are a noiseless source's spaces,
  // unless the gate has heard nothing else since a silence.
  const bool silent = energy <= Silent;
  const bool noiseKnown = (open || gateWindows == GateRing) && noise > 1e6 * Silent;
  if (afterSilence) {
    if (silent) {
      keptFrom = blocksIn;
      return;
    }
    afterSilence = false;
  }
  if (noiseKnown && (silent || energy < 0.01 * noise)) {
    if (++silentRun >= SilentWindows) {
      silentRun = 0;
      AfreshAfterSilence();
      if (!silent) afterSilence = false;
    }
    return;
  } else {
    silentRun = 0;
  }
  // A floor that steps far up while the gate is shut (half a second with
  // every window 20 dB above the noise: no keying is that long without a
  // space) is a new floor, learnt afresh from where it began.
  raisedRun = !open && gateWindows == GateRing && gateNoise > 1e6 * Silent && energy >= 100 * gateNoise ? raisedRun + 1 : 0;
  if (raisedRun >= SilentWindows / 2) {
    const int64_t began = blocksIn - static_cast<int64_t>(raisedRun) * gateBlocks;
    raisedRun = 0;
    AfreshAfterSilence();
    afterSilence = false;
    keptFrom = began;
    return;
  }
  // The noise: the truncated mean of the last windows, from their median.
  powers[loudAt] = power;
  if (gateWindows < GateRing) gateWindows++;
  if (!open && (gateWindows < GateRing || loudAt % 8 == 0)) gateNoise = TruncatedMean(powers, gateWindows);
  if (!open) noise = gateNoise;
  bool isLoud = gateWindows >= 16 && power > 5 * (open ? noise : gateNoise);
  loudCount += static_cast<int>(isLoud) - loud[loudAt];
  loud[loudAt] = isLoud;
  loudAt = (loudAt + 1) % GateRing;
  if (isLoud) loudLevel = loudLevel == 0 ? power : loudLevel + (power - loudLevel) / 8;
  if (!open) {
    if (holdOff > 0) holdOff--;
    else if (gateWindows == GateRing && loudCount >= GateRing / 10 &&
             static_cast<double>(blocksIn - std::max({firstPitch, keptFrom, int64_t{0}})) * blockSeconds >= LeastKeptSeconds) {
      // Keying has spaces after its marks: a rise that stays loud is a
      // floor that rose, not a signal.
      int quiet = 0;
      bool heard = false;
      for (int i = SilentWindows / 2; i >= 1; i--) {
        const bool l = loud[(loudAt - i + GateRing) % GateRing];
        heard = heard || l;
        quiet += heard && !l;
      }
      if (quiet >= 3) Open();
    }
  } else {
    // Shut once nothing was decided a mark for three seconds and hardly a
    // window is loud.
    quietWindows = loudCount <= GateRing / 40 ? quietWindows + 1 : 0;
    if (quietWindows > GateRing / 2 && static_cast<double>(blocksIn - lastMark) * blockSeconds > 3.0) Close();
  }
}

void AudioDecoder::State::SetSpeed(double dot) {
  static constexpr double ideal[ClassCount] = {1, 3, 1, 3, 7};
  unit = dot;
  for (int c = 0; c < ClassCount; c++) {
    proportion[c] = ideal[c];
    mean[c] = dot * ideal[c];
  }
  PlanPriors();
}

// The search from the start of what is kept, at a dot of `dot` blocks.
// The search from `from` (a block), at a dot of `dot` blocks.
void AudioDecoder::State::Begin(double dot, int blocksAStep, int64_t from) {
  SetSpeed(dot);
  stepBlocks = blocksAStep;
  lagSteps = static_cast<int>(std::lround(LagDots * dot / stepBlocks));
  PlanPriors();
  stepOrigin = from;
  nextBlock = stepOrigin;
  step = 0;
  prefix[0] = {};
  Column& c = trellis[0];
  for (int k = 0; k < ClassCount; k++) {
    c.score[k] = NegInf;
    c.start[k] = 0;
    c.prev[k] = WordGapClass;
  }
  // Anything may come first: a mark, or the rest of a space (after a mark
  // of no character).
  c.score[WordGapClass] = 0;
  c.score[Dot] = 0;
  for (uint8_t& n : c.node) n = 0;
  c.alive = 1 << WordGapClass | 1 << Dot;
  committed = 0;
  committedClass = WordGapClass;
  levelMarkEnd = -1;
  offsetHz = turnPhase = 0;
  recentMarks = recentGaps = 0;
  marksSeen = 0;
  charToldEarly = wordToldEarly = false;
}

// The first block of what is kept for a start from the past.
int64_t AudioDecoder::State::KeptFrom() const {
  int64_t from = blocksIn - std::min<int64_t>(blocksIn, std::min<int64_t>(HistoryBlocks - 64, static_cast<int64_t>(3.0 / blockSeconds)));
  from = std::max(from, keptFrom);
  return std::max(from, std::min(firstPitch, blocksIn));  // (from all, when no move was told)
}

// The dot (blocks) the kept seconds are likeliest at, of a ladder from 10
// to 48 WPM, searched at one step for all, so that the evidence is the
// same and the lengths alone choose; the levels then from the likeliest
// path at that speed.
double AudioDecoder::State::Explore() {
  double best = NegInf, bestDot = 0;
  const int exploreStep = std::max(1, static_cast<int>(std::lround(0.008 / blockSeconds)));
  for (double wpm = 10; wpm < 50; wpm *= 1.2) {
    double dot = 1.2 / wpm / blockSeconds;
    Begin(dot, exploreStep, KeptFrom());
    RunSteps(false);
    const Column& c = trellis[static_cast<size_t>(step % StepRing)];
    double score = *std::max_element(c.score, c.score + ClassCount);
    // Or the last segment a mark cut off: any length, no prior.
    for (int d = 1; d <= 64 && step - d > 0; d++) {
      const Column& before = trellis[static_cast<size_t>((step - d) % StepRing)];
      double space = std::max({before.score[ElementGap], before.score[LetterGap], before.score[WordGapClass]});
      if (space <= NegInf) continue;
      double e = 0;
      for (int64_t a = step - d; a < step; a += ChunkSteps()) e += MarkEvidence(a, std::min<int64_t>(step, a + ChunkSteps())).full;
      score = std::max(score, space + e);
    }
    if (score > best) {
      best = score;
      bestDot = dot;
    }
  }
  Begin(bestDot, exploreStep, KeptFrom());
  RunSteps(false);
  LevelsFromPath();
  return bestDot;
}

// Opens on the speed explored, starting from the past, told.
void AudioDecoder::State::Open() {
  amplitude = fastAmplitude = std::sqrt(std::max(1e-30, (loudLevel - noise) / gateBlocks));
  const double bestDot = Explore();
  // A signal's dots stand out of the noise: noise alone, read as if it
  // were one, has dots of an energy of a few times the noise's.
  if (amplitude * amplitude * bestDot / noise < LeastDotEnergy) {
    noise = gateNoise;
    // Again after half a second, then after longer and longer (to 8 s):
    // noise that keeps looking like a signal costs little.
    holdOff = (GateRing / 4) << std::min(refusedOpens++, 4);
    return;
  }
  open = true;
  refusedOpens = 0;
  quietWindows = 0;
  lastMark = blocksIn;
  Begin(bestDot, StepFor(bestDot), KeptFrom());
  justOpened = true;
  UpdateSpeed();
  RunSteps(true);
}

// A mark's power, chunk by chunk as the search weighs it (a residual
// offset of the pitch turns the phase across a long mark): the sum of the
// chunks' |S|^2, and of the squares of their lengths.
void AudioDecoder::State::MarkPower(int64_t from, int64_t to, double& power, double& squares) const {
  const int chunk = ChunkSteps();
  for (int64_t a = from; a < to; a += chunk) {
    int64_t b = std::min<int64_t>(to, a + chunk);
    power += std::norm(prefix[static_cast<size_t>(b % StepRing)] - prefix[static_cast<size_t>(a % StepRing)]);
    double n = static_cast<double>(b - a) * stepBlocks;
    squares += n * n;
  }
}

// The residual offset of the pitch from the phase steps within a mark:
// what is left of it after the steps were turned back turns each step on
// from the one before.
void AudioDecoder::State::FollowOffset(int64_t from, int64_t to) {
  if (to - from < 3) return;
  auto stepSum = [&](int64_t k) {
    return prefix[static_cast<size_t>((k + 1) % StepRing)] - prefix[static_cast<size_t>(k % StepRing)];
  };
  Complex turns;
  double magnitudes = 0;
  Complex last = stepSum(from + 1);
  for (int64_t k = from + 2; k < to - 1; k++) {
    Complex next = stepSum(k);
    turns += next * std::conj(last);
    magnitudes += std::abs(next) * std::abs(last);
    last = next;
  }
  if (magnitudes <= 0) return;
  // Weighed by how steady the turn is: a tone well above the noise turns
  // each step alike, noise any way.
  const double steady = std::abs(turns) / magnitudes;
  const double stepSeconds = stepBlocks * blockSeconds;
  double residual = std::arg(turns) / (2 * M_PI * stepSeconds);
  offsetHz = std::clamp(offsetHz + OffsetRate * steady * steady * residual, -MostOffsetHz, MostOffsetHz);
}

// The noise from the spaces of the best path so far, the tone's amplitude
// from its marks.
void AudioDecoder::State::LevelsFromPath() {
  const Column& end = trellis[static_cast<size_t>(step % StepRing)];
  int cls = static_cast<int>(std::max_element(end.score, end.score + ClassCount) - end.score);
  if (end.score[cls] <= NegInf) return;
  double spacePower = 0, spaceSteps = 0, markPower = 0, markSquares = 0, markBlocks = 0;
  auto stepSum = [&](int64_t k) {
    return prefix[static_cast<size_t>((k + 1) % StepRing)] - prefix[static_cast<size_t>(k % StepRing)];
  };
  for (int64_t t = step; t > 0;) {
    const Column& at = trellis[static_cast<size_t>(t % StepRing)];
    int64_t from = at.start[cls];
    if (from >= t) break;
    if (IsMark(cls)) {
      double power = 0, squares = 0;
      MarkPower(from, t, power, squares);
      markPower += power;
      markSquares += squares;
      markBlocks += static_cast<double>(t - from) * stepBlocks;
    } else {
      for (int64_t k = from + 1; k + 1 < t; k++) {
        spacePower += std::norm(stepSum(k)) / stepBlocks;
        spaceSteps++;
      }
    }
    int prev = at.prev[cls];
    cls = prev;
    t = from;
  }
  if (spaceSteps < 20 || markBlocks <= 0) return;
  noise = std::max(spacePower / spaceSteps, LeastNoise);
  // |S|^2 of a chunk of n blocks is n^2 A^2 + n s2.
  double a2 = (markPower - markBlocks * noise) / markSquares;
  if (a2 > 0) amplitude = fastAmplitude = std::sqrt(a2);
}

// Everything pending told, the speed explored again over the kept
// seconds, and the search begun afresh from now.
void AudioDecoder::State::Relock() {
  Decide(true);
  relockWanted = false;
  const double was = unit;
  double dot = Explore();
  if (dot > was / 1.5 && dot < was * 1.5) dot = was;
  Begin(dot, StepFor(dot), blocksIn);
  recentMarks = recentGaps = 0;
  marksSeen = 0;
  relockHold = 48;
  justOpened = false;
  UpdateSpeed();
}

void AudioDecoder::State::Close() {
  Decide(true);
  open = false;
  quietWindows = 0;
}

void AudioDecoder::State::RunSteps(bool decide) {
  while (blocksIn - nextBlock >= stepBlocks) {
    Complex sum;
    for (int i = 0; i < stepBlocks; i++) {
      auto v = history[static_cast<size_t>((nextBlock + i) % HistoryBlocks)];
      sum += Complex{v.real(), v.imag()};
    }
    nextBlock += stepBlocks;
    // Turned back by the residual offset of the pitch, at the step's middle.
    if (offsetHz != 0) {
      const double turn = 2 * M_PI * offsetHz * stepBlocks * blockSeconds;
      sum *= std::polar(1.0, -(turnPhase + turn / 2));
      turnPhase = std::remainder(turnPhase + turn, 2 * M_PI);
    }
    prefix[static_cast<size_t>((step + 1) % StepRing)] = prefix[static_cast<size_t>(step % StepRing)] + sum;
    step++;
    Advance();
    if (!decide) continue;
    Decide(false);
    if (relockWanted) Relock();
  }
}

void AudioDecoder::State::PlanPriors() {
  // d in blocks; a normal spread around the class's mean.
  static constexpr double spread[ClassCount] = {0.30, 0.25, 0.35, 0.30, 0.30};
  for (int c = 0; c < ClassCount; c++) {
    double sd = spread[c] * mean[c];
    priorScale[c] = 0.5 / (sd * sd);
    // The chance of a length to within a step.
    priorBase[c] = std::log(stepBlocks / sd);
  }
  wordGapTail = std::log(stepBlocks / (0.30 * mean[WordGapClass]));
}

[[gnu::always_inline]] inline AudioDecoder::State::Evidence AudioDecoder::State::MarkEvidence(int64_t from, int64_t to) const {
  Complex s = prefix[static_cast<size_t>(to % StepRing)] - prefix[static_cast<size_t>(from % StepRing)];
  const double magnitude = std::sqrt(std::norm(s)), n = static_cast<double>((to - from) * stepBlocks);
  const double full = LogI0(k1 * magnitude) - k2 * n;
  return {full, weighFaded ? LogI0(f1 * magnitude) - f2 * n : full};
}

// The trellis column at the new boundary `step`.
void AudioDecoder::State::Advance() {
  const int64_t t = step;
  Column& col = trellis[static_cast<size_t>(t % StepRing)];
  const double sb = stepBlocks;
  // A mark is weighed at the tone's amplitude and, less likely, at a
  // fraction of it: a fade deeper than the amplitude has followed yet
  // must not lose its marks (a weaker mark at the full amplitude scores as
  // noise), while a mark stronger than the amplitude scores well anyway.
  // The noise at least 60 dB below the tone: a noiseless input (a tone
  // made by a program) is weighed as a very clean one.
  const double s2 = std::max(noise, 1e-6 * amplitude * amplitude);
  k1 = 2 * amplitude / s2;
  k2 = amplitude * amplitude / s2;
  // The second: the last mark's own, or what the loud windows measure
  // when less (a fade deeper than any mark yet decided).
  const double loudAmplitude = std::sqrt(std::max(0.0, loudLevel - noise) / gateBlocks);
  const double faded = std::max(std::min(fastAmplitude, loudAmplitude), std::sqrt(s2) * 0.05);
  f1 = 2 * faded / s2;
  f2 = faded * faded / s2;
  // Near the smoothed figure the second weighing adds nothing.
  weighFaded = std::fabs(faded - amplitude) > 0.1 * amplitude;
  static constexpr double logHalf = -0.6931471805599453;
  static constexpr double afterMark[3] = {-0.5108256237659907, -1.2039728043259361, -2.3025850929940455};
  for (int k = 0; k < ClassCount; k++) {
    col.score[k] = NegInf;
    col.start[k] = static_cast<int32_t>(t);
    col.prev[k] = WordGapClass;
    col.node[k] = 0;
  }
  // Marks: chunks of up to a dot (at most 40 ms), anchored at the end.
  const int chunk = ChunkSteps();
  const int markMin = std::max(1, static_cast<int>(0.3 * mean[Dot] / sb));
  const int dotMax = std::max(markMin + 1, static_cast<int>(2.0 * mean[Dot] / sb) + 1);
  const int dashMin = std::max(1, static_cast<int>(0.4 * mean[Dash] / sb));
  const int markMax = std::max(markMin + 1, static_cast<int>(1.9 * mean[Dash] / sb) + 1);
  Evidence full{0, 0};  // evidence of the whole chunks nearest the end
  int fullChunks = 0;
  for (int d = 1; d <= markMax; d++) {
    int64_t from = t - d;
    if (from < committed) break;
    int whole = d / chunk;
    while (fullChunks < whole) {
      Evidence e = MarkEvidence(t - (fullChunks + 1) * chunk, t - fullChunks * chunk);
      full.full += e.full;
      full.faded += e.faded;
      fullChunks++;
    }
    // The search's first segment may be the end of one cut off: any
    // length, no prior.
    const bool first = from == 0;
    if (d < markMin && !first) continue;
    const Column& before = trellis[static_cast<size_t>(from % StepRing)];
    if (!(before.alive & SpaceClasses)) continue;
    // What may come before: the gap between elements of this character, or
    // the end of the last.
    const double inside = before.alive & (1 << ElementGap) ? before.score[ElementGap] : NegInf;
    const int gapClass = before.score[LetterGap] >= before.score[WordGapClass] ? LetterGap : WordGapClass;
    const double after = before.alive & (1 << gapClass) ? before.score[gapClass] : NegInf;
    Evidence both = full;
    if (d > whole * chunk) {
      Evidence part = MarkEvidence(from, t - whole * chunk);
      both.full += part.full;
      both.faded += part.faded;
    }
    const double e = std::max(both.full, both.faded - FadedPenalty);
    const double length = d * sb;
    for (int c = Dot; c <= Dash; c++) {
      if (!first && (c == Dot ? d > dotMax : d < dashMin)) continue;
      const double prior = (first ? 0 : Prior(c, length)) + e + logHalf;
      const int bit = c == Dash;
      int node = before.node[ElementGap] * 2 + bit;
      if (inside > NegInf && node < TreeNodes && tree.prefix[node] && inside + prior > col.score[c]) {
        col.score[c] = inside + prior;
        col.start[c] = static_cast<int32_t>(from);
        col.prev[c] = ElementGap;
        col.node[c] = static_cast<uint8_t>(node);
      }
      if (after > NegInf && after + prior > col.score[c]) {
        col.score[c] = after + prior;
        col.start[c] = static_cast<int32_t>(from);
        col.prev[c] = static_cast<int8_t>(gapClass);
        col.node[c] = static_cast<uint8_t>(2 + bit);
      }
    }
  }
  // Spaces, each class over its own range.
  const int ieMin = std::max(1, static_cast<int>(0.3 * mean[ElementGap] / sb));
  const int ieMax = static_cast<int>(2.0 * mean[ElementGap] / sb) + 1;
  const int lgMin = std::max(1, static_cast<int>(0.45 * mean[LetterGap] / sb));
  const int lgMax = static_cast<int>(1.8 * mean[LetterGap] / sb) + 1;
  const int wgMin = std::max(1, static_cast<int>(0.6 * mean[WordGapClass] / sb));
  const int wgMax = static_cast<int>(mean[WordGapClass] / sb) + 1;
  const int spaceMax = std::max({ieMax, lgMax, wgMax});
  for (int d = 1; d <= spaceMax; d++) {
    int64_t from = t - d;
    if (from < committed) break;
    const Column& before = trellis[static_cast<size_t>(from % StepRing)];
    if (!(before.alive & MarkClasses)) continue;
    const double length = d * sb;
    // The mark before: for a gap between elements one its character may go
    // on from, for a longer gap one that ends a character.
    double going = NegInf, ending = NegInf;
    int goingClass = Dot, endingClass = Dot;
    for (int m = Dot; m <= Dash; m++) {
      double v = before.score[m];
      if (!(before.alive & (1 << m))) continue;
      uint8_t node = before.node[m];
      if (tree.goesOn[node] && v > going) {
        going = v;
        goingClass = m;
      }
      if (tree.ends[node] && v > ending) {
        ending = v;
        endingClass = m;
      }
    }
    if (d >= ieMin && d <= ieMax && going > NegInf) {
      double v = going + afterMark[0] + Prior(ElementGap, length);
      if (v > col.score[ElementGap]) {
        col.score[ElementGap] = v;
        col.start[ElementGap] = static_cast<int32_t>(from);
        col.prev[ElementGap] = static_cast<int8_t>(goingClass);
        col.node[ElementGap] = before.node[goingClass];
      }
    }
    if (ending <= NegInf) continue;
    // A gap that ends the character: between letters or words.
    auto endWith = [&](int cls, double afterMarkCost) {
      double v = ending + afterMarkCost + Prior(cls, length);
      if (v > col.score[cls]) {
        col.score[cls] = v;
        col.start[cls] = static_cast<int32_t>(from);
        col.prev[cls] = static_cast<int8_t>(endingClass);
      }
    };
    if (d >= lgMin && d <= lgMax) endWith(LetterGap, afterMark[1]);
    if (d >= wgMin && d <= wgMax) endWith(WordGapClass, afterMark[2]);
  }
  // A word gap goes on for free past its mean.
  if (t >= 1) {
    const Column& last = trellis[static_cast<size_t>((t - 1) % StepRing)];
    if (last.score[WordGapClass] > NegInf &&
        static_cast<double>(t - 1 - last.start[WordGapClass]) * sb >= mean[WordGapClass] &&
        last.score[WordGapClass] >= col.score[WordGapClass]) {
      col.score[WordGapClass] = last.score[WordGapClass];
      col.start[WordGapClass] = last.start[WordGapClass];
      col.prev[WordGapClass] = last.prev[WordGapClass];
    }
  }
  col.alive = 0;
  double top = *std::max_element(col.score, col.score + ClassCount);
  for (int c = 0; c < ClassCount; c++)
    if (col.score[c] > NegInf && col.score[c] > top - Beam) col.alive = static_cast<uint8_t>(col.alive | 1 << c);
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
  // (Never more segments than the ring has steps: path holds that many
  // without allocating.)
  while (end > committed && path.size() < path.capacity()) {
    const Column& at = trellis[static_cast<size_t>(end % StepRing)];
    int64_t start = std::max<int64_t>(at.start[cls], committed);
    path.push_back(Segment{static_cast<int32_t>(start), static_cast<int32_t>(end), static_cast<int8_t>(cls)});
    cls = at.prev[cls];
    end = start;
  }
  // The tone's amplitude follows the latest whole mark of the best path,
  // before it is told: a fade is followed an element behind, not a lag.
  for (size_t i = 0; i < path.size() && i < 3; i++) {
    const Segment& m = path[i];
    if (!IsMark(m.cls) || i == 0) continue;
    if (m.end != levelMarkEnd) {
      levelMarkEnd = m.end;
      double n = static_cast<double>(m.end - m.start) * stepBlocks, power = 0, squares = 0;
      MarkPower(m.start, m.end, power, squares);
      double a2 = std::max(0.0, (power - n * noise) / squares);
      amplitude += AmplitudeRate * n / (n + mean[Dot]) * (std::sqrt(a2) - amplitude);
      amplitude = std::max(amplitude, std::sqrt(noise) * 0.05);
      fastAmplitude += FastAmplitudeRate * (std::sqrt(a2) - fastAmplitude);
      fastAmplitude = std::max(fastAmplitude, std::sqrt(noise) * 0.05);
      FollowOffset(m.start, m.end);
    }
    break;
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
  MorseCode code = PatternCode(pattern, positions);
  // The letter gap's three space positions end the pattern, as the
  // station's receiver ends a character's, so the CORRECTED window reads
  // the same for both.
  int told = positions;
  for (int m = 0; m < 3 && told < 34; m++) pattern[++told] = 0;
  CorrectedText line = CorrectedLine(pattern, told);
  BoundedText<3> text = CodeText(code);
  Tell([&](ReceiveEvents* c) { c->PatternFound(pattern, told, line); });
  Tell([&](ReceiveEvents* c) { c->CharacterDecoded(code, text); });
  std::fill(std::begin(pattern), std::end(pattern), 0);
  positions = 0;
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
  at.alive = static_cast<uint8_t>(1 << cls);
  if (length <= 0) return;
  // The lengths and the tone's level follow what was decided.
  // The unit (the dot of PARIS timing) follows every element, so a change
  // of speed moves every class; each class's own proportion to it follows
  // that class alone, as a hand sender keeps his own.
  const double ratio = std::clamp(length / mean[cls], 0.5, 2.0);
  unit *= std::pow(ratio, UnitRate);
  proportion[cls] *= std::pow(ratio, ProportionRate);
  // Keep the classes apart.
  proportion[Dash] = std::max(proportion[Dash], 2.0 * proportion[Dot]);
  proportion[LetterGap] = std::max(proportion[LetterGap], 1.8 * proportion[ElementGap]);
  proportion[WordGapClass] = std::max(proportion[WordGapClass], 1.6 * proportion[LetterGap]);
  for (int c = 0; c < ClassCount; c++) mean[c] = unit * proportion[c];
  if (!IsMark(cls)) {
    // The noise from the steps inside the space.
    for (int64_t k = s.start + 1; k + 1 < s.end && k > s.end - StepRing / 2; k++) {
      double p = std::norm(prefix[static_cast<size_t>((k + 1) % StepRing)] - prefix[static_cast<size_t>(k % StepRing)]) / stepBlocks;
      // (A step far below the noise is silence, which tells nothing.)
      if (p < 6 * noise && p > 1e-3 * noise) noise += (p - noise) / 256;
    }
    noise = std::max(noise, LeastNoise);
  }
  PlanPriors();
  UpdateSpeed();

  switch (cls) {
    case Dot:
    case Dash: {
      int marks = cls == Dot ? 1 : 3;
      if (positions > 0 && positions < 33) pattern[++positions] = 0;
      for (int m = 0; m < marks && positions < 33; m++) pattern[++positions] = 1;
      charPending = true;
      // A search locked at a speed three times off reads every mark as one
      // class: then the speed is explored again.
      // Soon after the gate opens (when the speed was explored over what
      // may have been a mixture, the detector still finding the pitch)
      // 16 marks tell, later 24.
      recentMarks = (recentMarks << 1 | (cls == Dash)) & 0xFFFFFF;
      const int span = marksSeen < 32 && justOpened ? 16 : 24;
      if (++marksSeen >= span && relockHold == 0) {
        const uint32_t last = (1u << span) - 1;
        int dashes = std::popcount(recentMarks & last), inside = std::popcount(recentGaps & last);
        // All one class of mark, or hardly a gap inside a character.
        if (dashes <= 1 || dashes >= span - 1 || inside <= span / 4) relockWanted = true;
      }
      if (marksSeen >= 32) justOpened = false;
      if (relockHold > 0) relockHold--;
      lastMark = stepOrigin + s.end * stepBlocks;
      charToldEarly = wordToldEarly = false;
      Samples(true, length, 1 << 20);
      break;
    }
    case ElementGap:
      Samples(false, length, 2);
      recentGaps = (recentGaps << 1 | 1) & 0xFFFFFF;
      break;
    case LetterGap:
    case WordGapClass:
      recentGaps = (recentGaps << 1) & 0xFFFFFF;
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
