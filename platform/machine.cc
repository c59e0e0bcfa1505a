// The program's hold on the machine: the command line, taking and giving
// back the terminal and the ports, and every way the program ends. However
// it ends (the confirmed exit, a signal, a fatal error, a crash) the tick
// stops first, then DTR and RTS go low on every port, the sidetone stops and
// the terminal is given back.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/names.h"
#include "platform/version.h"

namespace platform {

bool terminalReleased = false;
bool headless = false;
static bool machineTaken = false;
// Set when the program begins to end (ReleaseMachine).
static std::atomic<bool> released{false};
// Set before the ports are closed: a handler leaves the table alone.
static std::atomic<bool> portsClosing{false};
// The ending signal the foreground is to act on, 0 while none.
static std::atomic<int> pendingSignal{0};
// The job-control signal the foreground is to act on, 0 while none.
static std::atomic<int> holdSignal{0};

// --- Signals ----------------------------------------------------------------
//
// Every signal whose default action ends the process ends the station as
// SIGTERM does, but SIGKILL, which cannot be caught, and the crash signals,
// which have a handler of their own. SIGPIPE is ignored: a write to a closed
// pipe fails instead. The job-control signals hold the station: SIGTSTP,
// SIGTTIN and SIGTTOU stop it (lines dropped, sending stopped, terminal given
// back) and SIGCONT, whoever stopped the process, takes the terminal again.
// SIGSTOP cannot be caught: the process stops with its lines where they are.
//
// All these handlers run on the foreground's thread only (every other thread
// blocks them, ThreadWithoutSignals; so do the threads libraries start while
// the ports open), so they never cut into one of the tick's port writes and
// never run beside the foreground.
static const int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                                    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT, SIGIO};
static const int holdSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
static const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The ending signals, the real-time signals among them, and the job-control
// signals.
static sigset_t StationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : endingSignals) sigaddset(&set, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; signo++) sigaddset(&set, signo);
  for (int signo : holdSignals) sigaddset(&set, signo);
  return set;
}

// Up to count bytes to fd, only as far as it takes them now.
// Async-signal-safe.
static void WriteWithoutWaiting(int fd, const char* bytes, size_t count) {
  pollfd out{fd, POLLOUT, 0};
  if (poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) return;
  ssize_t ignored = write(fd, bytes, count);
  (void)ignored;
}

// The ending from inside a handler: everything let go at once, the terminal
// given back as far as it takes output, and the process ended with 128 +
// signo.
[[noreturn]] static void EndNow(int signo) {
  emergencyStop.store(true);
  WaitForTickToLeave();
  if (!portsClosing.load()) DropAllPortLines();
  SilenceSoundNow();
  if (machineTaken && !headless) TerminalEmergencyRestore();
  GiveBackStderr();
  char line[48] = "tonekey: ended by signal ";
  size_t n = std::strlen(line);
  if (signo >= 10) line[n++] = static_cast<char>('0' + signo / 10);
  line[n++] = static_cast<char>('0' + signo % 10);
  line[n++] = '\n';
  WriteWithoutWaiting(STDERR_FILENO, line, n);
  // The threads are left running and the heap as it is: the process ends
  // by the system call itself, which is what _exit is, but without what a
  // sanitizer hooks onto _exit (its leak checks would report the threads).
  syscall(SYS_exit_group, 128 + signo);
  _exit(128 + signo);
}

// The foreground ends the program where it next waits (CheckPendingSignal),
// which it reaches soon: it never waits for the terminal to take output. The
// key line does not wait even for that: the tick stops and every line goes
// down here and now. A second signal, or one that comes while the program
// ends already, ends it here: the foreground may be held up where it cannot
// see the signal.
static void EndOnSignalHandler(int signo) {
  if (pendingSignal.load() != 0 || released.load()) EndNow(signo);
  pendingSignal.store(signo);
  emergencyStop.store(true);
  WaitForTickToLeave();
  DropAllPortLines();
  SilenceSoundNow();
  WakeForeground();
}

// The tick runs no handler from here until the foreground has stopped what
// was being sent (CheckPendingSignal); the lines go down at once.
static void HoldOnSignalHandler(int signo) {
  if (released.load()) return;
  tickHeld.store(true);
  WaitForTickToLeave();
  DropAllPortLines();
  SilenceSoundNow();
  holdSignal.store(signo);
  WakeForeground();
}

// SIGXFSZ comes from the kernel when one of our writes passes the file
// size limit, as from us (the write then fails with EFBIG, which the log
// reports, and the station goes on); from anyone else it ends the station
// as SIGTERM does.
static void FileSizeHandler(int signo, siginfo_t* info, void*) {
  if (info && info->si_code == SI_USER && info->si_pid == getpid()) return;
  EndOnSignalHandler(signo);
}

static void CrashHandler(int signo) {
  emergencyStop.store(true);
  WaitForTickToLeave();
  if (!portsClosing.load()) DropAllPortLines();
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

  // No SA_RESTART: a wait cut short by a signal returns, and a terminal
  // call from a background process (which brings SIGTTOU) fails instead of
  // being tried again and again.
  struct sigaction ending{};
  ending.sa_handler = EndOnSignalHandler;
  ending.sa_mask = StationSignals();
  for (int signo : endingSignals) sigaction(signo, &ending, nullptr);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; signo++) sigaction(signo, &ending, nullptr);

  struct sigaction hold{};
  hold.sa_handler = HoldOnSignalHandler;
  hold.sa_mask = StationSignals();
  for (int signo : holdSignals) sigaction(signo, &hold, nullptr);

  struct sigaction crash{};
  crash.sa_handler = CrashHandler;
  crash.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int signo : crashSignals) sigaction(signo, &crash, nullptr);

  struct sigaction fileSize{};
  fileSize.sa_sigaction = FileSizeHandler;
  fileSize.sa_flags = SA_SIGINFO;
  fileSize.sa_mask = StationSignals();
  sigaction(SIGXFSZ, &fileSize, nullptr);

  signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] static void EndOnSignal(int signo) {
  ReleaseMachine();
  std::string report = SerialFailureReport();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  std::fprintf(stderr, "tonekey: ended by signal %d (%s)\n", signo, strsignal(signo));
  std::_Exit(128 + signo);
}

// Stops the process as the job-control signal signo would have by default,
// until SIGCONT; the handler is back in place after.
static void StopProcess(int signo) {
  struct sigaction byDefault{}, handler{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signo, &byDefault, &handler);
  raise(signo);
  sigaction(signo, &handler, nullptr);
}

// A job-control signal: what was being sent stops and nothing resumes keying
// by itself. A stop gives the terminal back first; once the process goes on
// the terminal is taken again and drawn afresh.
static void HoldStation(int signo) {
  StopStationKeying();
  DropAllPortLines();
  SilenceSoundNow();
  bool terminal = machineTaken && !headless;
  if (signo != SIGCONT) {
    if (terminal) TerminalSuspend();
    // What the suspension itself brought (a background process's terminal
    // call brings SIGTTOU) is answered by this stop.
    holdSignal.store(0);
    StopProcess(signo);
  }
  // Gone on in the background (bg): the terminal is the shell's. The
  // station stops again as a background process that changes the terminal
  // does, until it is brought to the foreground.
  if (terminal && !TerminalInForeground()) {
    TerminalSuspend();
    holdSignal.store(0);
    StopProcess(SIGTTOU);
  }
  if (terminal) TerminalResume();
  tickHeld.store(false);
}

// Called by the foreground where it waits: an ending signal ends the program
// here, with everything released; a job-control signal holds the station.
void CheckPendingSignal() {
  for (;;) {
    if (int signo = pendingSignal.load()) EndOnSignal(signo);
    int hold = holdSignal.exchange(0);
    if (hold == 0) return;
    HoldStation(hold);
  }
}

static void (*stopHandler)() = nullptr;

void StopStationKeying() {
  if (!stopHandler) return;
  ConsoleState kept = console;
  stopHandler();
  console = kept;
}

}  // namespace platform

using namespace platform;

std::thread ThreadWithoutSignals(std::function<void()> body) {
  sigset_t blocked = StationSignals(), before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

// COM3, the receive port at start-up, carries the demo contact.
static const std::vector<std::string> demoPorts = {"sim", "sim", "sim:demo", "sim"};

std::vector<std::string> CommandLinePorts(int argc, char** argv) {
  std::vector<std::string> devices;
  bool demo = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--demo") demo = true;
    else if (arg.size() <= 1 || arg[0] != '-') devices.push_back(arg);
  }
  return demo && devices.empty() ? demoPorts : devices;
}

void PlatformStart(int argc, char** argv, const char* usage) {
  std::vector<std::string> devices;
  bool demo = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--demo") {
      demo = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      PutStandardOutput(usage);
      std::exit(FinishStandardOutput(0));
    }
    if (arg == "--version") {
      PutStandardOutput(std::string("tonekey ") + TonekeyVersion + "\n");
      std::exit(FinishStandardOutput(0));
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
    devices = demoPorts;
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
  // Threads that libraries start while the ports open (a capture source's)
  // take their signal mask from this thread: the handled signals blocked,
  // so that the handlers run on the foreground's thread only. One that
  // comes meanwhile waits for its handler.
  sigset_t handled = StationSignals(), before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  if (!OpenSerialPorts(devices, error)) {
    std::fprintf(stderr, "tonekey: %s\n", error.c_str());
    std::exit(2);
  }
  WakeReadFd();
  InstallSignalHandlers();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  LockStation();
  machineTaken = true;
  TerminalStart();
  SoundStart(true);
}

static void (*releaseSteps[4])() = {};
static int releaseStepCount = 0;

void AtRelease(void (*step)()) {
  if (releaseStepCount < 4) releaseSteps[releaseStepCount++] = step;
}

void InstallStopHandler(void (*handler)()) { stopHandler = handler; }

// What stderr took while the terminal was taken follows once the terminal
// is given back, and only then: it would be lost on the alternate screen.
void ReleaseMachine() {
  if (released.exchange(true)) return;
  RemoveTick();
  DropAllPortLines();
  while (releaseStepCount > 0) releaseSteps[--releaseStepCount]();
  SoundStop();
  if (machineTaken && !headless) TerminalStop();
  ReplayHeldStderr();
  terminalReleased = true;
}

int PlatformFinish() {
  ReleaseMachine();
  std::string report = SerialFailureReport() + SoundFailureReport();
  portsClosing.store(true);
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
  portsClosing.store(true);
  CloseSerialPorts();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  std::fprintf(stderr, "tonekey: %s\n", message.c_str());
  std::exit(1);
}

void StartHeadless(const HeadlessOptions& options) {
  headless = true;
  released.store(false);
  portsClosing.store(false);
  tickHeld.store(false);
  terminalReleased = false;
  emergencyStop.store(false);
  ResetTickCount();  // before the ports take their first tick from it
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
  InstallStopHandler(nullptr);
  RemoveTick();
  DropAllPortLines();
  CloseSerialPorts();
  ClearKeys();
}
