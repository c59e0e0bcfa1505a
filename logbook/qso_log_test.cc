// The QSO log on disk: the header of a new file, appending to an old one,
// nothing written without a call or a band, failing writes kept as
// messages, the frequency from Hamlib's dummy rig, the operator's own
// station, the search for a contact made before, a file a strict reader
// takes, and stations sharing one log.
#include "logbook/qso_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/operator_station.h"
#include "logbook/adif_read.h"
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

// The contact in the box written under a file size limit (a size limit
// fails the write as a full disk does, also for root).
static LogOutcome LogUnderSizeLimit(rlim_t limit) {
  rlimit before;
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = limit;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string note;
  Contact contact = ContactInTheBox(note);
  contact.band = "20m";
  LogOutcome outcome = WriteContact(contact);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  return outcome;
}

TEST_F(QsoLog, AFailingWriteIsKeptAsAMessage) {
  // A directory where the log should be.
  ASSERT_EQ(mkdir("TONEKEY.ADI", 0755), 0);
  LogOutcome outcome = Log();
  EXPECT_FALSE(outcome.logged);
  EXPECT_EQ(outcome.message, "Not logged: TONEKEY.ADI: Is a directory");
  ASSERT_EQ(rmdir("TONEKEY.ADI"), 0);
}

// A log that may grow no further: whatever part of the record (or of a new
// file's header) fitted is taken back off, and the file is byte for byte
// what it was.
TEST_F(QsoLog, AWriteCutShortLeavesTheFileAsItWas) {
  const std::string old = "tonekey QSO log\n<EOH>\n";
  struct Case {
    const char* what;
    bool exists;
    std::string text;
    rlim_t limit;
  } cases[] = {
      {"a new file, its header cut", false, "", 40},
      {"an empty file, its header cut", true, "", 40},
      {"an old file, the record cut", true, old, old.size() + 40},
      {"an old file, the record cut a byte short", true, old, old.size() + sizeof Record - 2},
      {"an old file full to the limit", true, old, old.size()},
  };
  for (const Case& c : cases) {
    unlink("TONEKEY.ADI");
    if (c.exists) WriteFile("TONEKEY.ADI", c.text);
    LogOutcome outcome = LogUnderSizeLimit(c.limit);
    EXPECT_FALSE(outcome.logged) << c.what;
    EXPECT_EQ(outcome.message, "Not logged: TONEKEY.ADI: File too large") << c.what;
    EXPECT_EQ(ReadFile("TONEKEY.ADI"), c.text) << c.what;
  }
}

// Another station (another tonekey, or a logger that locks the file) holds
// the log's lock: the station waits a while for it, then says why it did
// not log and leaves the file alone.
TEST_F(QsoLog, ALogLockedElsewhereIsWaitedForAWhile) {
  const std::string old = "Old log\n<EOH>\n<CALL:5>QX9ZZ <EOR>\n";
  struct Case {
    const char* what;
    const char* start;  // nullptr: an empty file
    int releasedAfterMs;  // -1: held throughout
  } cases[] = {
      {"an old file held throughout", old.c_str(), -1},
      {"an empty file held throughout", nullptr, -1},
      {"an old file let go after a while", old.c_str(), 200},
      {"an empty file let go after a while", nullptr, 200},
  };
  for (const Case& c : cases) {
    std::string start = c.start ? c.start : "";
    WriteFile("TONEKEY.ADI", start);
    int other = open("TONEKEY.ADI", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::thread release;
    if (c.releasedAfterMs >= 0)
      release = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.releasedAfterMs));
        close(other);
      });
    auto began = std::chrono::steady_clock::now();
    LogOutcome outcome = Log();
    auto took = std::chrono::steady_clock::now() - began;
    if (release.joinable()) release.join();
    else close(other);
    std::string text = ReadFile("TONEKEY.ADI");
    if (c.releasedAfterMs < 0) {
      EXPECT_FALSE(outcome.logged) << c.what;
      EXPECT_EQ(outcome.message, "Not logged: TONEKEY.ADI: locked by another program (waited 1 s)") << c.what;
      EXPECT_GE(took, std::chrono::milliseconds(900)) << c.what;
      EXPECT_EQ(text, start) << c.what;
    } else {
      EXPECT_TRUE(outcome.logged) << c.what << ": " << outcome.message;
      EXPECT_GE(took, std::chrono::milliseconds(c.releasedAfterMs)) << c.what;
      if (c.start) {
        EXPECT_EQ(text.substr(0, start.size()), start) << c.what;
        EXPECT_EQ(RecordsOf(text.substr(start.size())), Record) << c.what;
      } else {
        EXPECT_EQ(StrictAdifProblem(text), "") << c.what;  // the header, then the record
        EXPECT_EQ(RecordsOf(text), Record) << c.what;
      }
    }
  }
}

// Two stations log into one file at once, one of them under a file size
// limit it soon reaches, so its appends fail (one cut short, the rest not
// written at all) while the other's go on. No contact either was told was
// logged is lost, none it was told was not logged is in the file, every
// record is whole, and a new file gets one header.
TEST_F(QsoLog, StationsSharingTheLogLoseNoRecord) {
  constexpr int Contacts = 40;
  struct Writer {
    char prefix;
    rlim_t limit;  // 0: none
  };
  auto call = [](char prefix, int i) { return std::string("QX") + prefix + "A" + std::to_string(100 + i); };
  for (int round = 0; round < 4; round++) {
    unlink("TONEKEY.ADI");
    // The limited station fails once the file holds fewer records than it
    // has alone, while the other station is still at work.
    Writer writers[] = {{'1', 0}, {'2', static_cast<rlim_t>(300 + (Contacts * 3 / 4 + round) * sizeof Record)}};
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    int answers[2];
    for (int w = 0; w < 2; w++) {
      int answer[2];
      ASSERT_EQ(pipe(answer), 0);
      children[w] = fork();
      ASSERT_GE(children[w], 0);
      if (children[w] == 0) {
        close(go[1]);
        close(answer[0]);
        if (writers[w].limit != 0) {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit{writers[w].limit, writers[w].limit};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        char byte;
        if (read(go[0], &byte, 1) != 0) _exit(2);  // all start when the pipe closes
        bool expected = true;
        for (int i = 0; i < Contacts; i++) {
          EnterContact(call(writers[w].prefix, i).c_str(), "599", "HANS");
          LogOutcome outcome = Log();
          if (!outcome.logged && outcome.message != "Not logged: TONEKEY.ADI: File too large") expected = false;
          char said = outcome.logged ? 'Y' : 'N';
          if (write(answer[1], &said, 1) != 1) _exit(2);
        }
        _exit(expected ? 0 : 1);
      }
      close(answer[1]);
      answers[w] = answer[0];
    }
    close(go[0]);
    close(go[1]);
    std::map<std::string, bool> told;  // each call: whether its station said "logged"
    int failed = 0;
    for (int w = 0; w < 2; w++) {
      char said;
      for (int i = 0; read(answers[w], &said, 1) == 1; i++) {
        told[call(writers[w].prefix, i)] = said == 'Y';
        if (said != 'Y') failed++;
      }
      close(answers[w]);
      int status = 0;
      ASSERT_EQ(waitpid(children[w], &status, 0), children[w]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": station " << w;
    }
    ASSERT_EQ(told.size(), 2u * Contacts);
    EXPECT_GT(failed, 0) << round;

    std::string text = ReadFile("TONEKEY.ADI");
    EXPECT_EQ(StrictAdifProblem(text), "") << round;
    size_t header = text.find("<EOH>");
    EXPECT_NE(header, std::string::npos);
    EXPECT_EQ(text.find("<EOH>", header + 1), std::string::npos) << "two headers in round " << round;
    std::map<std::string, int> inFile;
    ReadAdif(text, false, [&](const AdifReadRecord& record) {
      const std::string* recordCall = record.Find("CALL");
      const std::string* name = record.Find("NAME");
      EXPECT_TRUE(recordCall && name && *name == "HANS" && record.Find("BAND") && record.Find("TIME_OFF"));
      if (recordCall) inFile[*recordCall]++;
    });
    for (const auto& [c, logged] : told) {
      if (logged) EXPECT_EQ(inFile[c], 1) << c << " was logged, round " << round;
      else EXPECT_EQ(inFile[c], 0) << c << " was not logged, round " << round;
    }
    size_t records = 0;
    for (size_t at = 0; (at = text.find("<EOR>\n", at)) != std::string::npos; at++) records++;
    EXPECT_EQ(records, 2u * Contacts - static_cast<size_t>(failed)) << round;
    if (HasFailure()) break;
  }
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
