// The demo station's receive line: an endless CW contact between two
// fictitious stations, QX2ABC (Anna) and QY7XYZ (Tom), keyed by hand as it
// were. Each over has its own speed, somewhere in the synchro's range of
// about 12 to 35 wpm, its own fist (a slight weighting and dash ratio) and a
// few percent of jitter on every element and gap. The random keying is
// seeded, so the contact is the same on every run.
#include "sim/cw_generator.h"
#include "sim/recording.h"

namespace sim {

namespace {

struct Over {
  double wpm;
  const char* text;
};

// Q prefixes are given to no country, so these calls belong to no one.
constexpr Over demoContact[] = {
    {24, "CQ CQ CQ DE QX2ABC QX2ABC QX2ABC PSE K"},
    {20, "QX2ABC DE QY7XYZ QY7XYZ K"},
    {28,
     "QY7XYZ DE QX2ABC GM ES TNX FER CALL = UR RST 579 579 = NAME ANNA ANNA = QTH LAKEVILLE LAKEVILLE = "
     "HW CPY? <AR> QY7XYZ DE QX2ABC <KN>"},
    {22,
     "QX2ABC DE QY7XYZ R R GM ANNA ES TNX FER RPT = UR RST 599 599 = NAME TOM TOM = QTH RIVERTON "
     "RIVERTON = HW? <AR> QX2ABC DE QY7XYZ <KN>"},
    {32, "R R FB TOM = RIG HR IS 100 W ES DIPOLE UP 12 M = WX HR SUNNY ES WARM TEMP 24 C = <BK>"},
    {26,
     "<BK> FB ANNA = RIG 50 W ES VERTICAL = WX CLOUDY ES RAIN TEMP 9 C = QSL VIA BURO = 73 ES GUD DX "
     "<AR> QX2ABC DE QY7XYZ <SK>"},
    {35, "TNX TOM FER FB QSO = QSL SURE = 73 ES CUL <SK> QY7XYZ DE QX2ABC TU E E"},
    {12, "TU ANNA 73 E E"},
    {16, "CQ CQ DE QY7XYZ QY7XYZ K"},
    {20, "QY7XYZ DE QX2ABC GE TOM AGN = UR 5NN 5NN = 73 <SK>"},
};

constexpr uint32_t DemoSeed = 0x7E57C0DE;

}  // namespace

Recording MakeDemoRecording() {
  Recording recording;
  CwGenerator generator(DemoSeed);
  std::string error;
  generator.Silence(1500, recording);
  for (const Over& over : demoContact) {
    CwKeying keying;
    keying.wpm = over.wpm;
    keying.variationPercent = 4 + 2 * generator.Spread();   // 2..6 percent
    keying.weighting = 1.0 + 0.05 * generator.Spread();     // 0.95..1.05
    keying.dashRatio = 3.1 + 0.2 * generator.Spread();      // 2.9..3.3
    generator.Key(over.text, keying, recording, error);     // the texts above all have Morse
    generator.Silence(1800 + 700 * generator.Spread(), recording);  // the turn to the other station
  }
  recording.SetLoop(true);
  return recording;
}

}  // namespace sim
