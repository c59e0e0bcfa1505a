// The QSO log on disk: the header of a new file, appending to an old one,
// nothing written without a call, failing writes kept as messages, and the
// frequency from Hamlib's dummy rig.
#include "logbook/qso_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "logbook/rig.h"
#include "tests/file_fixture.h"
#include "tests/rigctld.h"
#include "tests/text_pattern.h"

namespace {

class QsoLog : public StationInDirectory {
 protected:
  void SetUp() override {
    StationInDirectory::SetUp();
    EnterContact("DL1ABC", "599", "HANS");
  }
  void TearDown() override {
    UseRigctld(NetworkAddress{});
    StationInDirectory::TearDown();
  }
  static void EnterContact(const char* call, const char* report, const char* name) {
    station.macroSlots[1].Assign(call);
    station.macroSlots[2].Assign(report);
    station.macroSlots[3].Assign(name);
    station.callEnteredAt = 1714566896000;  // 2024-05-01 12:34:56 UTC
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
    "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS <EOR>\n";

TEST_F(QsoLog, ANewFileStartsWithTheHeader) {
  LogOutcome outcome = LogContact();
  EXPECT_TRUE(outcome.logged);
  EXPECT_EQ(outcome.message, "DL1ABC logged in TONEKEY.ADI");
  std::string text = ReadFile("TONEKEY.ADI");
  EXPECT_TRUE(FitsPattern(text,
                          "tonekey QSO log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:7>tonekey\n<PROGRAMVERSION:" +
                              std::to_string(std::strlen(TONEKEY_PROJECT_VERSION)) + ">" TONEKEY_PROJECT_VERSION "\n"
                          "<CREATED_TIMESTAMP:15>######## ######\n<EOH>\n"
                          "<CALL:6>DL1ABC *<TIME_ON:6>123456 <QSO_DATE_OFF:8>######## <TIME_OFF:6>###### "
                          "<MODE:2>CW *<EOR>\n"))
      << text;
  EXPECT_EQ(RecordsOf(text), Record);
}

TEST_F(QsoLog, AnOldFileIsAppendedTo) {
  // Found without regard to case, as the station's other files are.
  const std::string old = "Old log\n<EOH>\n<CALL:5>QX9ZZ <EOR>\n";
  WriteFile("tonekey.adi", old);
  ASSERT_TRUE(LogContact().logged);
  EnterContact("QX2ABC", "579", "");
  ASSERT_TRUE(LogContact().logged);
  EXPECT_FALSE(Exists("TONEKEY.ADI"));
  std::string text = ReadFile("tonekey.adi");
  ASSERT_EQ(text.substr(0, old.size()), old);
  EXPECT_EQ(RecordsOf(text.substr(old.size())),
            std::string(Record) +
                "<CALL:6>QX2ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>579 <EOR>\n");
}

TEST_F(QsoLog, NothingIsWrittenWithoutACall) {
  for (const char* call : {"", "   "}) {
    EnterContact(call, "599", "HANS");
    LogOutcome outcome = LogContact();
    EXPECT_FALSE(outcome.logged);
    EXPECT_EQ(outcome.message, "No call to log: enter his call first (Enter)");
    EXPECT_FALSE(Exists("TONEKEY.ADI"));
  }
}

TEST_F(QsoLog, AFailingWriteIsKeptAsAMessage) {
  // A directory where the log should be.
  ASSERT_EQ(mkdir("TONEKEY.ADI", 0755), 0);
  LogOutcome outcome = LogContact();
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
  outcome = LogContact();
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
  LogOutcome outcome = LogContact();
  EXPECT_TRUE(outcome.logged);
  EXPECT_EQ(outcome.message, "DL1ABC logged, 14.025000 MHz 20m");
  EXPECT_EQ(RecordsOf(ReadFile("TONEKEY.ADI")),
            "<CALL:6>DL1ABC <QSO_DATE:8>20240501 <TIME_ON:6>123456 <MODE:2>CW <RST_SENT:3>599 <NAME:4>HANS "
            "<FREQ:9>14.025000 <BAND:3>20m <EOR>\n");
}

TEST_F(QsoLog, WithoutTheRigsAnswerTheRecordHasNoFrequency) {
  rigctld_test::LoopbackPort silent(true), closed(false);
  struct Case {
    std::string hostPort;
    const char* message;
  } cases[] = {
      {silent.HostPort(), "DL1ABC logged, no frequency: rigctld: no answer within 300 ms"},
      {closed.HostPort(), "DL1ABC logged, no frequency: rigctld: Connection refused"},
  };
  for (const Case& c : cases) {
    NetworkAddress address;
    std::string error;
    ASSERT_TRUE(ResolveNetworkAddress(c.hostPort, address, error)) << error;
    UseRigctld(address);
    auto start = std::chrono::steady_clock::now();
    LogOutcome outcome = LogContact();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(600)) << c.message;
    EXPECT_TRUE(outcome.logged);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(RecordsOf(ReadFile("TONEKEY.ADI")), Record);
    std::remove("TONEKEY.ADI");
  }
}

TEST(RigAnswer, OnlyAFrequencyInHzIsTaken) {
  struct Case {
    const char* answer;
    int64_t hertz;  // 0: refused
  } cases[] = {
      {"14025000", 14025000}, {"145000000.000000", 145000000}, {"RPRT -11", 0}, {"", 0},
      {"-5", 0}, {"0", 0}, {"14025000 Hz", 0}, {"9999999999999", 0},
  };
  for (const Case& c : cases) {
    int64_t hertz = 0;
    std::string why;
    bool taken = ParseFrequencyAnswer(c.answer, hertz, why);
    EXPECT_EQ(taken, c.hertz != 0) << c.answer << ": " << why;
    if (taken) {
      EXPECT_EQ(hertz, c.hertz) << c.answer;
    }
  }
}

}  // namespace
