// The QSO log on disk: the header of a new file, appending to an old one,
// nothing written without a call or a band, failing writes kept as
// messages, the frequency from Hamlib's dummy rig, the operator's own
// station, the search for a contact made before, and a file a strict
// reader takes.
#include "logbook/qso_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/operator_station.h"
#include "logbook/rig.h"
#include "tests/file_fixture.h"
#include "tests/rigctld.h"
#include "tests/strict_adif.h"
#include "tests/text_pattern.h"

namespace {

class QsoLog : public StationInDirectory {
 protected:
  void SetUp() override {
    StationInDirectory::SetUp();
    operatorStation = OperatorStation{};
    EnterContact("DL1ABC", "599", "HANS");
  }
  void TearDown() override {
    UseRigctld(NetworkAddress{});
    operatorStation = OperatorStation{};
    StationInDirectory::TearDown();
  }
  static void EnterContact(const char* call, const char* report, const char* name) {
    station.macroSlots[1].Assign(call);
    station.macroSlots[2].Assign(report);
    station.macroSlots[3].Assign(name);
    station.callEnteredAt = 1714566896000;  // 2024-05-01 12:34:56 UTC
  }
  // The contact in the box on a band, written.
  static LogOutcome Log(const char* band = "20m") {
    std::string note;
    Contact contact = ContactInTheBox(note);
    contact.band = band;
    return WriteContact(contact);
  }
  static bool Exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0;
  }
  // The records of the file, one a line, with the end of the contact (now,
  // long after the start set above) taken out.
  static std::string RecordsOf(const std::string& text) {
    size_t header = text.find("<EOH>\n");
    std::string records = text.substr(header == std::string::npos ? 0 : header + 6);
    const std::string end = "<QSO_DATE_OFF:8>YYYYMMDD <TIME_OFF:6>HHMMSS ";
    for (size_t at; (at = records.find("<QSO_DATE_OFF:8>")) != std::string::npos;) {
      EXPECT_TRUE(FitsPattern(records.substr(at, end.size()), "<QSO_DATE_OFF:8>######## <TIME_OFF:6>###### "));
      records.erase(at, end.size());
    }
    return records;
  }
};

constexpr char Record[] =
    "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS <BAND:3>20m "
    "<EOR>\n";

TEST_F(QsoLog, ANewFileStartsWithTheHeader) {
  LogOutcome outcome = Log();
  EXPECT_TRUE(outcome.logged);
  EXPECT_EQ(outcome.message, "DL1ABC logged, 20m");
  std::string text = ReadFile("TONEKEY.ADI");
  EXPECT_TRUE(FitsPattern(text,
                          "tonekey QSO log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:7>tonekey\n<PROGRAMVERSION:" +
                              std::to_string(std::strlen(TONEKEY_PROJECT_VERSION)) + ">" TONEKEY_PROJECT_VERSION "\n"
                          "<CREATED_TIMESTAMP:15>######## ######\n<EOH>\n"
                          "<CALL:6>DL1ABC *<TIME_ON:6>123456 <QSO_DATE_OFF:8>######## <TIME_OFF:6>###### "
                          "<MODE:2>CW *<EOR>\n"))
      << text;
  EXPECT_EQ(RecordsOf(text), Record);
  EXPECT_EQ(StrictAdifProblem(text), "");
}

TEST_F(QsoLog, AnOldFileIsAppendedTo) {
  // Found without regard to case, as the station's other files are.
  const std::string old = "Old log\n<EOH>\n<CALL:5>QX9ZZ <EOR>\n";
  WriteFile("tonekey.adi", old);
  ASSERT_TRUE(Log().logged);
  EnterContact("QX2ABC", "579", "");
  ASSERT_TRUE(Log("40M").logged);
  EXPECT_FALSE(Exists("TONEKEY.ADI"));
  std::string text = ReadFile("tonekey.adi");
  ASSERT_EQ(text.substr(0, old.size()), old);
  EXPECT_EQ(RecordsOf(text.substr(old.size())),
            std::string(Record) +
                "<CALL:6>QX2ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>579 <BAND:3>40m "
                "<EOR>\n");
}

TEST_F(QsoLog, NothingIsWrittenWithoutACallOrABand) {
  struct Case {
    const char* call;
    const char* band;
    const char* message;
  } cases[] = {
      {"", "20m", "No call to log: enter his call first (Enter)"},
      {"   ", "20m", "No call to log: enter his call first (Enter)"},
      {"DL1ABC", "", "Not logged: no band"},
      {"DL1ABC", "25m", "Not logged: no band"},
  };
  for (const Case& c : cases) {
    EnterContact(c.call, "599", "HANS");
    LogOutcome outcome = Log(c.band);
    EXPECT_FALSE(outcome.logged) << c.call << c.band;
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_FALSE(Exists("TONEKEY.ADI"));
  }
}

TEST_F(QsoLog, AFailingWriteIsKeptAsAMessage) {
  // A directory where the log should be.
  ASSERT_EQ(mkdir("TONEKEY.ADI", 0755), 0);
  LogOutcome outcome = Log();
  EXPECT_FALSE(outcome.logged);
  EXPECT_EQ(outcome.message, "Not logged: TONEKEY.ADI: Is a directory");
  ASSERT_EQ(rmdir("TONEKEY.ADI"), 0);

  // A log that may grow no further (a size limit fails the write as a full
  // disk does, also for root): the part that fitted is taken back off.
  const std::string old = "tonekey QSO log\n<EOH>\n";
  WriteFile("TONEKEY.ADI", old);
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = old.size() + 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  outcome = Log();
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(outcome.logged);
  EXPECT_EQ(outcome.message, "Not logged: TONEKEY.ADI: File too large");
  EXPECT_EQ(ReadFile("TONEKEY.ADI"), old);
}

TEST_F(QsoLog, TheDummyRigGivesFrequencyAndBand) {
  rigctld_test::DummyRig rig;
  std::string why;
  ASSERT_TRUE(rig.Start(why)) << why;
  ASSERT_TRUE(rig.SetFrequency(14025000, why)) << why;
  UseRigctld(rig.Address());
  std::string note;
  Contact contact = ContactInTheBox(note);
  EXPECT_EQ(note, "14.025000 MHz 20m");
  EXPECT_EQ(contact.frequencyHz, 14025000);
  LogOutcome outcome = WriteContact(contact);
  EXPECT_TRUE(outcome.logged);
  EXPECT_EQ(outcome.message, "DL1ABC logged, 14.025000 MHz 20m");
  EXPECT_EQ(RecordsOf(ReadFile("TONEKEY.ADI")),
            "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS "
            "<FREQ:9>14.025000 <BAND:3>20m <EOR>\n");
}

TEST_F(QsoLog, WithoutTheRigsAnswerTheContactHasNoFrequency) {
  rigctld_test::LoopbackPort silent(true), closed(false);
  struct Case {
    std::string hostPort;
    const char* note;
  } cases[] = {
      {silent.HostPort(), "no frequency: rigctld: no answer within 300 ms"},
      {closed.HostPort(), "no frequency: rigctld: Connection refused"},
  };
  for (const Case& c : cases) {
    NetworkAddress address;
    std::string error;
    ASSERT_TRUE(ResolveNetworkAddress(c.hostPort, address, error)) << error;
    UseRigctld(address);
    auto start = std::chrono::steady_clock::now();
    std::string note;
    Contact contact = ContactInTheBox(note);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(600)) << c.note;
    EXPECT_EQ(note, c.note);
    EXPECT_EQ(contact.frequencyHz, 0);
  }
}

TEST_F(QsoLog, TheOperatorsOwnStationGoesIntoEveryRecord) {
  operatorStation = {"QX9ZZ", "Sam", "JO62qm", "100"};
  ASSERT_TRUE(Log().logged);
  operatorStation = {"QX9ZZ", "", "", ""};
  ASSERT_TRUE(Log().logged);
  EXPECT_EQ(RecordsOf(ReadFile("TONEKEY.ADI")),
            "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS "
            "<BAND:3>20m <STATION_CALLSIGN:5>QX9ZZ <OPERATOR:5>QX9ZZ <MY_GRIDSQUARE:6>JO62qm <TX_PWR:3>100 <EOR>\n"
            "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS "
            "<BAND:3>20m <STATION_CALLSIGN:5>QX9ZZ <OPERATOR:5>QX9ZZ <EOR>\n");
}

TEST_F(QsoLog, AContactMadeBeforeIsFound) {
  // Written by other loggers: field names in any case, other modes and
  // bands, records that cannot be read.
  const std::string log =
      "Exported by another logger\n<adif_ver:5>3.1.4\n<eoh>\n"
      "<call:6>dl1abc <qso_date:8>20261101 <time_on:4>0900 <band:3>20M <mode:2>cw <eor>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>20261220 <TIME_ON:6>140312 <BAND:3>20m <MODE:2>CW <EOR>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>20261224 <TIME_ON:4>1800 <BAND:3>20m <MODE:3>SSB <EOR>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>20261225 <TIME_ON:4>0800 <BAND:3>40m <MODE:2>CW <EOR>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>2026122X <TIME_ON:4>2300 <BAND:3>20m <MODE:2>CW <EOR>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>20261230 <BAND:3>20m <MODE:2>CW <EOR>\n"
      "<CALL:8>DL1ABC/P <QSO_DATE:8>20261226 <TIME_ON:4>1000 <BAND:3>20m <MODE:2>CW <EOR>\n"
      "<CALL6>DL1ABC <QSO_DATE:8>20261231 <TIME_ON:4>0000 <BAND:3>20m <MODE:2>CW <EOR>\n"
      "<CALL:6>DL1ABC <QSO_DATE:8>20261231 <TIME_ON:4>0000 <BAND:3>21m <MODE:2>CW <EOR>\n"
      "<CALL:5>QX2AB <QSO_DATE:8>20260101 <TIME_ON:4>0000 <BAND:2>2m <MODE:2>CW <EOR>\n";
  WriteFile("TONEKEY.ADI", log);
  struct Case {
    const char* call;
    const char* band;
    const char* found;  // nullptr: none
  } cases[] = {
      {"DL1ABC", "20m", "DL1ABC worked 2026-12-20 1403Z on 20m"},
      {"dl1abc", "20M", "dl1abc worked 2026-12-20 1403Z on 20m"},
      {"DL1ABC", "40m", "DL1ABC worked 2026-12-25 0800Z on 40m"},
      {"DL1ABC/P", "20m", "DL1ABC/P worked 2026-12-26 1000Z on 20m"},
      {"QX2AB", "2M", "QX2AB worked 2026-01-01 0000Z on 2m"},
      {"DL1ABC", "80m", nullptr},
      {"QX2AB", "70cm", nullptr},
      {"QX9ZZ", "20m", nullptr},
      {"DL1AB", "20m", nullptr},
  };
  for (const Case& c : cases) {
    WorkedBefore found;
    bool any = FindWorkedBefore(c.call, c.band, found);
    EXPECT_EQ(any, c.found != nullptr) << c.call << " " << c.band;
    if (any && c.found) {
      EXPECT_EQ(WorkedBeforeText(c.call, found), c.found);
    }
  }
  // The station's own records are found as well.
  EnterContact("QX9ZZ", "599", "");
  ASSERT_TRUE(Log().logged);
  WorkedBefore found;
  ASSERT_TRUE(FindWorkedBefore("QX9ZZ", "20m", found));
  EXPECT_EQ(WorkedBeforeText("QX9ZZ", found), "QX9ZZ worked 2024-05-01 1234Z on 20m");
}

TEST_F(QsoLog, NoLogOrAnUnreadableOneFindsNothing) {
  WorkedBefore found;
  EXPECT_FALSE(FindWorkedBefore("DL1ABC", "20m", found));
  ASSERT_EQ(mkdir("TONEKEY.ADI", 0755), 0);
  EXPECT_FALSE(FindWorkedBefore("DL1ABC", "20m", found));
  ASSERT_EQ(rmdir("TONEKEY.ADI"), 0);
  WriteFile("TONEKEY.ADI", std::string(100000, '<') + "\xFF\xFE<CALL:6>DL1ABC");
  EXPECT_FALSE(FindWorkedBefore("DL1ABC", "20m", found));
}

TEST_F(QsoLog, OnlyTheTailOfAVeryLongLogIsSearched) {
  const std::string old = "h<EOH>\n<CALL:5>QX2AB <QSO_DATE:8>20200101 <TIME_ON:4>0000 <BAND:3>20m <MODE:2>CW <EOR>\n";
  const std::string filler = "<CALL:5>QX0XX <QSO_DATE:8>20210101 <TIME_ON:4>0000 <BAND:3>20m <MODE:2>CW <EOR>\n";
  const std::string last = "<CALL:5>QX3CD <QSO_DATE:8>20261224 <TIME_ON:4>1200 <BAND:3>20m <MODE:2>CW <EOR>\n";
  std::string log = old;
  while (log.size() < MaxLogBytesSearched + 1000) log += filler;
  log += last;
  WriteFile("TONEKEY.ADI", log);
  WorkedBefore found;
  EXPECT_TRUE(FindWorkedBefore("QX3CD", "20m", found));
  EXPECT_TRUE(FindWorkedBefore("QX0XX", "20m", found));
  EXPECT_FALSE(FindWorkedBefore("QX2AB", "20m", found));  // before the last 16 MiB
}

TEST(StrictAdif, TakesTheStationsFileAndRefusesWhatALoggerWouldNot) {
  const std::string header = "tonekey QSO log\n<ADIF_VER:5>3.1.4\n<EOH>\n";
  const std::string good = "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <BAND:3>20m <EOR>\n";
  EXPECT_EQ(StrictAdifProblem(header + good + good), "");
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"a record with no BAND", header + good +
                                    "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <EOR>\n"},
      {"a band ADIF does not have",
       header + "<CALL:2>AB <QSO_DATE:8>20240501 <TIME_ON:4>1234 <MODE:2>CW <BAND:3>25m <EOR>\n"},
      {"a length that is not its value's", header + "<CALL:4>JRG1 <QSO_DATE:8>20240501 <TIME_ON:4>1234 <MODE:2>CW "
                                                    "<BAND:3>20m <NAME:3>JORG <EOR>\n"},
      {"a byte outside ASCII", header + "<CALL:2>AB <QSO_DATE:8>20240501 <TIME_ON:4>1234 <MODE:2>CW <BAND:3>20m "
                                        "<NAME:5>J\xC3\xB6rg <EOR>\n"},
      {"no <EOH>", "tonekey QSO log\n" + good},
      {"no header", good},
      {"a record without <EOR>", header + good + "<CALL:2>AB"},
  };
  for (const Case& c : cases) EXPECT_NE(StrictAdifProblem(c.file), "") << c.what;
}

}  // namespace
