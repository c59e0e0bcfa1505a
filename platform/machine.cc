// The program's hold on the machine: the command line, taking and giving
// back the terminal and the ports, and every way the program ends. However
// it ends (the confirmed exit, a signal, a fatal error, a crash) the tick
// stops first, then DTR and RTS go low on every port, the sidetone stops and
// the terminal is given back.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/names.h"
#include "platform/version.h"

namespace platform {

bool terminalReleased = false;
bool headless = false;
static bool machineTaken = false;
static volatile sig_atomic_t released = false;
volatile sig_atomic_t pendingSignal = 0;

static const char usageText[] =
    "Usage: tonekey [OPTION ...] [DEVICE ...]\n"
    "       tonekey --demo [OPTION ...]\n"
    "       tonekey ports\n"
    "       tonekey decode [--manual] [--slow] [--period N] [--wordsep N] [--screen] FILE\n"
    "       tonekey decode --audio [--pitch HZ] [options] AUDIOFILE\n"
    "       tonekey make-recording [options]  (see tonekey make-recording --help)\n"
    "       tonekey --help | --version\n"
    "\n"
    "A full-screen Morse telegraphy (CW) terminal. It decodes the Morse that a\n"
    "receiver interface switches onto one modem status line (CTS, DSR, RI or\n"
    "DCD) of a serial port, and keys a transmitter on DTR of a serial port.\n"
    "\n"
    "Devices are COM1..COM4 in the order named, at most four:\n"
    "  /dev/ttyUSB0       a serial device (opened exclusively; DTR and RTS are\n"
    "                     dropped at once and raised only to key)\n"
    "  sim                a simulated port: status lines idle, control lines kept\n"
    "  sim:loop           status lines follow the control lines as in loop-back:\n"
    "                     DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD\n"
    "  sim:line=FILE      CTS, DSR, RI and DCD follow the recording in FILE\n"
    "                     (+N tone for N ms, -N silence for N ms, # comment)\n"
    "  sim:log=FILE       appends each change of the control register as\n"
    "                     '<tick> <microseconds> <value in hex>'\n"
    "  sim:test           while DTR is up the status lines read a steady tone\n"
    "                     (a receiver interface's test switch)\n"
    "  sim:demo           status lines follow the demo contact; implies test\n"
    "  audio              receiver audio from the default capture source; the status\n"
    "                     lines follow the tone heard in it. Options after a colon:\n"
    "                     device=NAME (a PulseAudio source, else an ALSA device),\n"
    "                     pitch=HZ (300..1500; default found and tracked),\n"
    "                     file=FILE (an audio file played in real time, looping)\n"
    "Options of a simulated or audio port join with commas: sim:line=a.txt,log=b.log\n"
    "A /dev/serial/by-id/ name keeps naming the same adapter; tonekey ports lists\n"
    "the USB serial devices with their drivers and latency timers.\n"
    "With no device named the station runs with no serial ports.\n"
    "--demo runs on four simulated ports; COM3 receives an endless CW contact.\n"
    "\n"
    "Options:\n"
    "  --cwdaemon[=PORT]  key the text loggers send in the cwdaemon protocol,\n"
    "                     on UDP 127.0.0.1 port PORT (default 6789)\n"
    "  --cwdaemon-bind ADDR  listen on ADDR instead (whoever reaches it can\n"
    "                     key the transmitter)\n"
    "  --ptt rts[,lead=MS,tail=MS]  RTS of the transmit port is PTT: up MS\n"
    "                     before the first element (0-500, default 30), down MS\n"
    "                     after the last (0-2000, default 100); --ptt none: no PTT\n"
    "  --key dtr|rts      the line that keys (default dtr); with rts, no PTT\n"
    "  --max-key-down S   the key line is never down longer than S seconds\n"
    "                     (0.5-60, default 3)\n"
    "  --transcript FILE  appends what is received and sent to FILE, one line per\n"
    "                     over, stamped with the UTC time and RX or TX\n"
    "  --rigctld HOST:PORT  asks Hamlib's rigctld for the frequency when a contact\n"
    "                     is logged (Alt-L); it answers within 300 ms or not at all\n"
    "\n"
    "Keys in receive mode: Space/F10 transmit, Enter correspondent, Alt-H help,\n"
    "Alt-T test mode, Alt-1..4 receive port, Alt-5..8 receive line, F9 and\n"
    "Ctrl-F9 synchro, arrows speed and word separation, Home synchro reset,\n"
    "Del clear text, End clear correspondent, Alt-L log the contact, Alt-B/Alt-M\n"
    "file menus, Esc/Alt-X exit. Settings live in TONEKEY.CFG and the log in\n"
    "TONEKEY.ADI (ADIF), both in the current directory. See tonekey(1).\n";

// The foreground ends the program where it next waits (CheckPendingSignal).
// It may be held up on the way there: a terminal that takes no output (a
// stalled connection, output suspended) blocks its writes for as long as it
// likes. The key line does not wait for it: the tick stops and every line
// goes down here and now. The tick thread never takes these signals, so
// this never cuts into one of its port writes.
static void EndOnSignalHandler(int signo) {
  pendingSignal = signo;
  if (!released) {
    emergencyStop.store(true);
    WaitForTickToLeave();
    DropAllPortLines();
    SilenceSoundNow();
  }
  WakeForeground();
}

static void CrashHandler(int signo) {
  emergencyStop.store(true);
  WaitForTickToLeave();
  DropAllPortLines();
  SilenceSoundNow();
  if (machineTaken && !headless) TerminalEmergencyRestore();
  GiveBackStderr();  // so the report of the crash reaches the user
  signal(signo, SIG_DFL);
  raise(signo);
}

static void InstallSignalHandlers() {
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction ending{};
  ending.sa_handler = EndOnSignalHandler;
  sigemptyset(&ending.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signo, &ending, nullptr);

  struct sigaction crash{};
  crash.sa_handler = CrashHandler;
  crash.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigaction(signo, &crash, nullptr);

  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit fails its write (EFBIG) rather than
  // ending the program by signal, with its lines where they are.
  signal(SIGXFSZ, SIG_IGN);
}

// Called by the foreground where it waits: a termination signal ends the
// program here, with everything released.
void CheckPendingSignal() {
  int signo = pendingSignal;
  if (signo == 0) return;
  ReleaseMachine();
  std::string report = SerialFailureReport();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  std::fprintf(stderr, "tonekey: ended by signal %d (%s)\n", signo, strsignal(signo));
  std::_Exit(128 + signo);
}

}  // namespace platform

using namespace platform;

void PlatformStart(int argc, char** argv) {
  std::vector<std::string> devices;
  bool demo = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--demo") {
      demo = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(usageText, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("tonekey %s\n", TonekeyVersion);
      std::exit(0);
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tonekey: unknown option '%s' (see tonekey --help)\n", ShownName(arg).c_str());
      std::exit(2);
    }
    devices.push_back(arg);
  }
  if (demo) {
    if (!devices.empty()) {
      std::fprintf(stderr, "tonekey: --demo runs on its own simulated ports; name no devices with it\n");
      std::exit(2);
    }
    // COM3, the receive port at start-up, carries the demo contact.
    devices = {"sim", "sim", "sim:demo", "sim"};
  }
  if (devices.size() > 4) {
    std::fprintf(stderr, "tonekey: at most four devices (COM1..COM4) can be named; %zu were given\n", devices.size());
    std::exit(2);
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "tonekey: standard input and output must be a terminal\n");
    std::exit(2);
  }
  std::string error;
  if (!TerminalUsable(error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    std::exit(2);
  }
  if (!OpenSerialPorts(devices, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    std::exit(2);
  }
  WakeReadFd();
  InstallSignalHandlers();
  LockStation();
  machineTaken = true;
  TerminalStart();
  SoundStart();
}

static void (*releaseSteps[4])() = {};
static int releaseStepCount = 0;

void AtRelease(void (*step)()) {
  if (releaseStepCount < 4) releaseSteps[releaseStepCount++] = step;
}

void ReleaseMachine() {
  if (released) return;
  released = true;
  RemoveTick();
  DropAllPortLines();
  while (releaseStepCount > 0) releaseSteps[--releaseStepCount]();
  SoundStop();
  if (machineTaken && !headless) TerminalStop();
  terminalReleased = true;
}

int PlatformFinish() {
  ReleaseMachine();
  std::string report = SerialFailureReport() + SoundFailureReport();
  CloseSerialPorts();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  return 0;
}

void FatalError(const std::string& message) {
  if (OnTickThread()) {
    // The tick cannot stop itself in order: stop everything at once.
    emergencyStop.store(true);
    DropAllPortLines();
    if (machineTaken && !headless) TerminalEmergencyRestore();
    // stderr is kept off the taken terminal until the sound stops, which
    // this ending does not wait for.
    GiveBackStderr();
    std::fprintf(stderr, "tonekey: %s\n", message.c_str());
    std::_Exit(1);
  }
  ReleaseMachine();
  std::string report = SerialFailureReport() + SoundFailureReport();
  CloseSerialPorts();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  std::fprintf(stderr, "tonekey: %s\n", message.c_str());
  std::exit(1);
}

void StartHeadless(const HeadlessOptions& options) {
  headless = true;
  released = false;
  terminalReleased = false;
  emergencyStop.store(false);
  std::string error;
  if (!OpenSerialPorts(options.ports, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    std::abort();
  }
  console = ConsoleState{0, 0, ScreenColumns - 1, ScreenRows - 1, 0, 0, 0x07};
  for (auto& row : screen)
    for (auto& cell : row) cell = Cell{' ', 0x07};
  cursorStart = 6;
  cursorEnd = 7;
  EnableHeadlessMouse(false);
  ClearKeys();
}

void StopHeadless() {
  SetHeadlessKeyReadHook(nullptr);
  RemoveTick();
  DropAllPortLines();
  CloseSerialPorts();
  ClearKeys();
}
