// The log form on the headless machine, driven by keys: the record each way
// of giving frequency and band writes, the notes on the way, Esc, the
// contact made before, the rig's frequency, and the file read back by a
// strict reader.
#include "station/log_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <vector>

#include "core/operator_station.h"
#include "logbook/qso_log.h"
#include "logbook/rig.h"
#include "platform/internal.h"
#include "station/startup.h"
#include "tests/file_fixture.h"
#include "tests/rigctld.h"
#include "tests/strict_adif.h"
#include "tests/text_pattern.h"
#include "tui/popup.h"

namespace {

using Keys = std::vector<uint8_t>;
const Keys Tab{9}, ShiftTab{0, 15}, Enter{13}, Esc{27}, Bs{8}, PgUp{0, 73}, PgDn{0, 81}, Up{0, 72}, Down{0, 80},
    End{0, 79}, AnyKey{'x'};
Keys Type(const char* text) { return Keys(text, text + std::strlen(text)); }
Keys Join(std::initializer_list<Keys> parts) {
  Keys all;
  for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The record's start as the form writes it for the contact in the box.
constexpr char Begin[] = "<CALL:6>DL1ABC <QSO_DATE:8>######## <TIME_ON:6>###### *<MODE:2>CW <RST_SENT:3>579 ";

class LogFormTest : public StationInDirectory {
 protected:
  void SetUp() override {
    StationInDirectory::SetUp();
    operatorStation = OperatorStation{};
    DrawMainScreen();
    Window(1, 1, 80, 25);
    station.operatingMode = ModeReceive;
    station.macroSlots[1].Assign("DL1ABC");
    station.macroSlots[2].Assign("579");
    station.macroSlots[3].Assign("HANS");
    station.callEnteredAt = UtcMilliseconds() - 60000;
  }
  void TearDown() override {
    SetHeadlessKeyReadHook(nullptr);
    UseRigctld(NetworkAddress{});
    operatorStation = OperatorStation{};
    StationInDirectory::TearDown();
  }
  // Runs the form on the keys, keeping every screen shown while it waits
  // for one; every key must be taken.
  void Run(const Keys& keys) {
    screens_.clear();
    SetHeadlessKeyReadHook([this] {
      std::string all;
      for (int row = 1; row <= 25; row++) all += Text(1, row, 80) + "\n";
      screens_.push_back(all);
      modes_.push_back(station.operatingMode);
    });
    PushKeys(keys);
    LogForm();
    SetHeadlessKeyReadHook(nullptr);
    EXPECT_FALSE(KeyPressed()) << "keys left over";
    EXPECT_EQ(PopupDepth(), 0);
  }
  bool Seen(const std::string& text) const {
    for (const std::string& screen : screens_)
      if (screen.find(text) != std::string::npos) return true;
    return false;
  }
  // The records after the header, or "" without a file.
  static std::string Records() {
    std::string text = ReadFile("TONEKEY.ADI");
    size_t header = text.find("<EOH>\n");
    return header == std::string::npos ? text : text.substr(header + 6);
  }
  static bool LogExists() {
    struct stat info;
    return stat("TONEKEY.ADI", &info) == 0;
  }
  std::vector<std::string> screens_;
  std::vector<uint8_t> modes_;
};

TEST_F(LogFormTest, FrequencyAndBandEachWay) {
  struct Case {
    const char* what;
    Keys keys;
    std::string record;  // the pattern after Begin
    const char* seen;    // a note on the way; may be empty
  } cases[] = {
      {"RST received and the frequency in kHz", Join({Type("599"), Tab, Type("14025"), Tab, Enter, AnyKey}),
       "<RST_RCVD:3>599 <NAME:4>HANS <FREQ:9>14.025000 <BAND:3>20m <EOR>\n", "14.025000 MHz: 20m"},
      {"the frequency in MHz, Enter in its field", Join({Tab, Type("7.0301"), Enter, AnyKey}),
       "<NAME:4>HANS <FREQ:8>7.030100 <BAND:3>40m <EOR>\n", ""},
      {"a decimal comma and kHz with a fraction", Join({Tab, Type("3560,5"), Enter, AnyKey}),
       "<NAME:4>HANS <FREQ:8>3.560500 <BAND:3>80m <EOR>\n", ""},
      {"no frequency: the band stepped with PgDn",
       Join({Enter, PgDn, PgDn, Enter, AnyKey}), "<NAME:4>HANS <BAND:3>80m <EOR>\n",
       "No band: type it (20m) or step with PgUp/PgDn"},
      {"the band typed in capitals", Join({Tab, Tab, Type("20M"), Enter, AnyKey}), "<NAME:4>HANS <BAND:3>20m <EOR>\n",
       ""},
      {"a band ADIF does not have, then one it has",
       Join({Tab, Tab, Type("25m"), Enter, Bs, Bs, Bs, Type("17m"), Enter, AnyKey}),
       "<NAME:4>HANS <BAND:3>17m <EOR>\n", "Not one of ADIF's bands: 25M"},
      {"a frequency outside every band: a band must be chosen",
       Join({Tab, Type("14400"), Tab, Enter, PgUp, Enter, AnyKey}), "<NAME:4>HANS <BAND:3>10m <EOR>\n",
       "14.400000 MHz is in no band: choose one; FREQ is left out"},
      {"a frequency changed to one outside every band empties the band",
       Join({Tab, Type("14025"), Tab, Up, End, Type("14400"), Tab, Enter, PgUp, Enter, AnyKey}),
       "<NAME:4>HANS <BAND:3>10m <EOR>\n", "No band: type it (20m) or step with PgUp/PgDn"},
      {"not a frequency, then one", Join({Tab, Type("14.0.25"), Enter, End, Type("1830"), Up, Enter, AnyKey}),
       "<NAME:4>HANS <FREQ:8>1.830000 <BAND:4>160m <EOR>\n",
       "Not a frequency: 14025.5 (kHz, from 1000 on) or 14.025 (MHz)"},
      {"a band stepped away from the frequency's", Join({Tab, Type("14025"), Tab, PgUp, Enter, AnyKey}),
       "<NAME:4>HANS <BAND:3>30m <EOR>\n", "14.025000 MHz is not in 30m: FREQ is left out"},
      {"a frequency below 1000 is MHz", Join({Tab, Type("144.3"), Down, Enter, AnyKey}),
       "<NAME:4>HANS <FREQ:10>144.300000 <BAND:2>2m <EOR>\n", "144.300000 MHz: 2m"},
  };
  for (const Case& c : cases) {
    std::remove("TONEKEY.ADI");
    Run(c.keys);
    std::string records = Records();
    EXPECT_TRUE(FitsPattern(records, std::string(Begin) + c.record)) << c.what << "\n" << records;
    EXPECT_TRUE(!*c.seen || Seen(c.seen)) << c.what << ": no '" << c.seen << "'";
    EXPECT_EQ(StrictAdifProblem(ReadFile("TONEKEY.ADI")), "") << c.what;
    EXPECT_TRUE(Seen("DL1ABC logged, ")) << c.what;
  }
}

TEST_F(LogFormTest, EditedFieldsMoveWithTabShiftTabUpAndDown) {
  // From RST RCVD: up to the call, retyped; the name with an o-umlaut
  // (CP437 0x94); down round to the comment; Shift-Tab back to the band.
  Run(Join({Up, Up, Up, End, Type("qx2ab"), Tab, End, Type("J\x94rg"), Down, Down, Down, Down, Down,
            Type("nice fist"), Down, ShiftTab, ShiftTab, PgDn, Enter, AnyKey}));
  EXPECT_TRUE(FitsPattern(Records(),
                          "<CALL:5>QX2AB <QSO_DATE:8>######## <TIME_ON:6>###### *<MODE:2>CW <RST_SENT:3>579 "
                          "<NAME:4>Jorg <BAND:4>160m <COMMENT:9>nice fist <EOR>\n"))
      << Records();
  EXPECT_EQ(StrictAdifProblem(ReadFile("TONEKEY.ADI")), "");
  // The box keeps what it had.
  EXPECT_EQ(Str(station.macroSlots[1]), "DL1ABC");
}

TEST_F(LogFormTest, EscWritesNothing) {
  struct Case {
    const char* what;
    Keys keys;
  } cases[] = {
      {"at once", Esc},
      {"after typing", Join({Type("599"), Tab, Type("14025"), Esc})},
      {"after a refusal", Join({Enter, Esc})},
  };
  for (const Case& c : cases) {
    auto before = Snapshot();
    Run(c.keys);
    EXPECT_FALSE(LogExists()) << c.what;
    EXPECT_TRUE(Snapshot() == before) << c.what << ": the screen is put back";
    EXPECT_EQ(station.operatingMode, ModeReceive);
  }
}

TEST_F(LogFormTest, TheFormShowsTheBoxAndLeavesTheTickIdleInReceiveMode) {
  station.macroSlots[2].Clear();  // no report: 599 is sent
  std::string before;
  for (int row = 1; row <= 25; row++) before += Text(1, row, 80) + "\n";
  Run(Esc);
  ASSERT_FALSE(screens_.empty());
  const std::string& form = screens_.front();
  for (const char* shown : {"LOG THE CONTACT", "HIS CALL : DL1ABC", "HIS NAME : HANS", "RST SENT : 599",
                            "RST RCVD :", "FREQUENCY:", "BAND     :", "COMMENT  :",
                            "Type the frequency (kHz or MHz) or the band",
                            "Enter: log  Esc: leave  Tab/Up/Down: field  PgUp/PgDn: band"})
    EXPECT_NE(form.find(shown), std::string::npos) << shown << "\n" << form;
  // Rows 2..7 (the TRANSMIT window's) and 21..25 are not covered.
  for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24, 25})
    EXPECT_EQ(form.substr(static_cast<size_t>(row - 1) * 81, 80), before.substr(static_cast<size_t>(row - 1) * 81, 80))
        << "row " << row;
  if (getenv("SHOW_FORM")) std::cerr << form;
  for (uint8_t mode : modes_) EXPECT_EQ(mode, ModeIdle);
  EXPECT_EQ(station.operatingMode, ModeReceive);
}

TEST_F(LogFormTest, AContactMadeBeforeIsShownAndTheOperatorDecides) {
  WriteFile("TONEKEY.ADI",
            "Exported\n<EOH>\n<call:6>dl1abc <qso_date:8>20261220 <time_on:4>1403 <band:3>20M <mode:2>CW <eor>\n");
  const std::string old = ReadFile("TONEKEY.ADI");
  const char* shown = "DL1ABC worked 2026-12-20 1403Z on 20m";
  // Esc goes back to the form; Esc there leaves it.
  Run(Join({Tab, Type("14025"), Enter, Esc, Esc}));
  EXPECT_TRUE(Seen(shown));
  EXPECT_TRUE(Seen("Enter: log it again   Esc: back to the form"));
  EXPECT_EQ(ReadFile("TONEKEY.ADI"), old);
  // Enter again logs it; another band is no contact made before.
  Run(Join({Tab, Type("14025"), Enter, Type("x"), Enter, AnyKey}));
  EXPECT_TRUE(Seen(shown));
  Run(Join({Tab, Type("7025"), Enter, AnyKey}));
  EXPECT_FALSE(Seen("worked"));
  std::string text = ReadFile("TONEKEY.ADI");
  EXPECT_EQ(text.substr(0, old.size()), old);
  EXPECT_TRUE(FitsPattern(text.substr(old.size()),
                          std::string(Begin) + "<NAME:4>HANS <FREQ:9>14.025000 <BAND:3>20m <EOR>\n" + Begin +
                              "<NAME:4>HANS <FREQ:8>7.025000 <BAND:3>40m <EOR>\n"))
      << text;
  // Now the station's own record is the latest on 40m.
  Run(Join({Tab, Type("7030"), Enter, Esc, Esc}));
  EXPECT_TRUE(Seen("DL1ABC worked "));
  EXPECT_FALSE(Seen("2026-12-20 1403Z on 40m"));
}

TEST_F(LogFormTest, TheRigsFrequencyFillsTheForm) {
  rigctld_test::DummyRig rig;
  std::string why;
  ASSERT_TRUE(rig.Start(why)) << why;
  ASSERT_TRUE(rig.SetFrequency(7030500, why)) << why;
  UseRigctld(rig.Address());
  operatorStation = {"QX9ZZ", "Sam", "JO62qm", "5"};
  Run(Join({Enter, AnyKey}));
  EXPECT_TRUE(Seen("Rig: 7.030500 MHz 40m"));
  EXPECT_TRUE(Seen("FREQUENCY: 7030.5 "));
  EXPECT_TRUE(Seen("BAND     : 40m "));
  EXPECT_TRUE(Seen("DL1ABC logged, 7.030500 MHz 40m"));
  EXPECT_TRUE(FitsPattern(Records(), std::string(Begin) +
                                         "<NAME:4>HANS <FREQ:8>7.030500 <BAND:3>40m <STATION_CALLSIGN:5>QX9ZZ "
                                         "<OPERATOR:5>QX9ZZ <MY_GRIDSQUARE:6>JO62qm <TX_PWR:1>5 <EOR>\n"))
      << Records();
  EXPECT_EQ(StrictAdifProblem(ReadFile("TONEKEY.ADI")), "");

  // A rig that does not answer: the form says so, and the band is typed.
  rigctld_test::LoopbackPort silent(true);
  NetworkAddress address;
  ASSERT_TRUE(ResolveNetworkAddress(silent.HostPort(), address, why)) << why;
  UseRigctld(address);
  std::remove("TONEKEY.ADI");
  Run(Join({Tab, Tab, Type("40m"), Enter, AnyKey}));
  EXPECT_TRUE(Seen("No frequency: rigctld: no answer within 300 ms"));
  EXPECT_TRUE(FitsPattern(Records(), std::string(Begin) +
                                         "<NAME:4>HANS <BAND:3>40m <STATION_CALLSIGN:5>QX9ZZ <OPERATOR:5>QX9ZZ "
                                         "<MY_GRIDSQUARE:6>JO62qm <TX_PWR:1>5 <EOR>\n"))
      << Records();
}

// While a rig that never answers is waited for, the tick goes on as while
// a key is waited for: receiving in receive mode, keying in transmit mode,
// and free to write the screen. What it does to the console meanwhile is
// put back, and what it wrote stays.
TEST_F(LogFormTest, TheTickGoesOnWhileTheRigIsAsked) {
  for (uint8_t mode : {ModeReceive, ModeTransmit}) {
    station.operatingMode = mode;
    Window(4, 24, 78, 24);
    TextColor(15);
    GotoXY(3, 1);
    ConsoleState before = console;
    int modeAsked = -1;
    bool lockFree = false;
    rigctld_test::FaultyRig rig(rigctld_test::FaultyRig::Silent);
    rig.SetOnAccept([&] {
      // As the tick would: under the lock, the receive windows written.
      lockFree = !platform::ForegroundHoldsStation();
      platform::LockStation();
      modeAsked = station.operatingMode;
      Window(4, 2, 76, 3);
      TextColor(3);
      GotoXY(1, 1);
      WriteChar('#');
      platform::UnlockStation();
    });
    UseRigctld(rig.Address());
    platform::LockStation();
    Run(Esc);
    platform::UnlockStation();
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(modeAsked, mode) << "the mode while the rig was asked";
    EXPECT_TRUE(Seen("No frequency: rigctld: no answer within 300 ms"));
    EXPECT_EQ(rig.Connections(), 1);
    EXPECT_EQ(station.operatingMode, mode);
    EXPECT_TRUE(std::memcmp(&console, &before, sizeof console) == 0)
        << "window " << int(console.windowLeft) << "," << int(console.windowTop) << " cursor " << console.cursorColumn
        << "," << console.cursorRow << " attr " << int(console.textAttr);
    EXPECT_EQ(At(4, 2).ch, '#');
    // The rig is not asked again for a while; the form says so at once.
    Run(Esc);
    EXPECT_TRUE(Seen("No frequency: rigctld: no answer within 300 ms; again in 5 s"));
    EXPECT_EQ(rig.Connections(), 1);
    UseRigctld(NetworkAddress{});
  }
}

TEST_F(LogFormTest, AFailedWriteKeepsTheFormForAnotherTry) {
  ASSERT_EQ(mkdir("TONEKEY.ADI", 0755), 0);
  // The message box over the form, then Esc in the form.
  Run(Join({Tab, Tab, Type("20m"), Enter, AnyKey, Esc}));
  EXPECT_TRUE(Seen("Not logged: TONEKEY.ADI: Is a directory"));
  ASSERT_EQ(rmdir("TONEKEY.ADI"), 0);
  Run(Join({Tab, Tab, Type("20m"), Enter, AnyKey}));
  EXPECT_TRUE(Seen("DL1ABC logged, 20m"));
  EXPECT_EQ(StrictAdifProblem(ReadFile("TONEKEY.ADI")), "");
}

TEST_F(LogFormTest, NoCallInTheBoxTheFormAsksForOne) {
  station.macroSlots[1].Clear();
  Run(Join({Tab, Tab, Tab, Tab, Tab, Type("20m"), Enter, Type("qx9zz"), Enter, AnyKey}));
  EXPECT_TRUE(Seen("No call: type his call"));
  EXPECT_TRUE(FitsPattern(Records(), "<CALL:5>QX9ZZ *<BAND:3>20m <EOR>\n")) << Records();
}

}  // namespace
