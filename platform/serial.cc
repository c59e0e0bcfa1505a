// Serial ports COM1..COM4: the devices named on the command line, in order.
// Only the modem lines are used, never the data lines: a port's status
// lines are CTS, DSR, RI and DCD, its control lines DTR and RTS (and OUT1,
// OUT2, which only a simulated port's loop-back reads), each kept as the
// bits of the 8250's modem status and modem control registers.
//
// A name is either a serial device (a path such as /dev/ttyUSB0) or a
// simulated port, "sim" with options after a colon joined by commas:
//   loop       status lines follow the control lines as an 8250 in
//              loop-back: DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD
//   line=FILE  all four status lines follow the recording in FILE
//   demo       all four follow the demo contact, over and over; implies test
//   test       while DTR is up the status lines read a steady tone, as a
//              receiver interface with a test switch gives
//   log=FILE   each change of the control register is appended to FILE (a
//              plain file, or made when the name is new, once every port
//              has opened) as "<tick> <microseconds since start> 0xVV"
//   polled     the status lines cannot be told ahead (SerialStatusForecast), as a
//              device's cannot: every sample reads them
// or an audio port, "audio" with its options (audio_capture.h), whose four
// status lines follow the tone heard in the audio.
//
// DTR keys a transmitter, so a device's lines go low as soon as it is
// opened, are raised only by a write of the control register, and go low
// again on every ending (DropAllPortLines, and HUPCL if all else fails).
#include "platform/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/internal.h"
#include "platform/names.h"

int serialPortsOpen = 0;

namespace platform {

// --- The system's devices ----------------------------------------------------

static std::string ErrorText(int error) { return std::strerror(error); }

// A serial device is a character device; anything else is refused before
// it is opened: opening a FIFO would wake a writer waiting on it, opening a
// plain file on a slow disk may wait.
static bool SystemExamine(const char* path, std::string& error) {
  struct stat info;
  if (stat(path, &info) != 0) {
    error = "cannot open: " + ErrorText(errno);
    return false;
  }
  if (!S_ISCHR(info.st_mode)) {
    error = std::string("not a serial port (") + FileKind(info.st_mode) + ", not a character device)";
    return false;
  }
  return true;
}

// What the user can do about a device that refused them: serial devices
// belong to a group (dialout on Debian) whose members may open them.
static std::string PermissionHint(const char* path) {
  struct stat status;
  std::string group = "dialout";
  gid_t gid = 0;
  bool known = stat(path, &status) == 0;
  if (known) {
    gid = status.st_gid;
    if (struct group* entry = getgrgid(gid)) group = entry->gr_name;
  }
  if (known && (status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
    return " (only its owner may open it)";
  std::string user = "$USER";
  bool listed = false;
  if (struct passwd* me = getpwuid(geteuid())) {
    user = me->pw_name;
    if (struct group* entry = known ? getgrgid(gid) : getgrnam(group.c_str()))
      for (char** member = entry->gr_mem; *member; member++)
        if (user == *member) listed = true;
  }
  if (listed)
    return " (you are in group " + group + ", but this login is not yet: log in again, or run 'newgrp " + group +
           "')";
  return " (the device belongs to group " + group + "; add yourself to it with 'sudo usermod -aG " + group + " " +
         user + "', then log in again)";
}

static int SystemOpen(const char* path, std::string& error) {
  if (!SystemExamine(path, error)) return -1;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    error = "cannot open: " + ErrorText(e);
    if (e == EBUSY) error += " (in use by another program?)";
    if (e == EACCES || e == EPERM) error += PermissionHint(path);
    return -1;
  }
  auto refuse = [&](const std::string& reason) {
    error = reason;
    ::close(fd);
    return -1;
  };
  // What was opened must still be a character device (the name may have
  // been taken by something else since it was looked at).
  struct stat status;
  if (fstat(fd, &status) != 0) return refuse("cannot examine: " + ErrorText(errno));
  if (!S_ISCHR(status.st_mode))
    return refuse(std::string("not a serial port (") + FileKind(status.st_mode) + ", not a character device)");
  // Another tonekey holds it: leave its lines alone.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) return refuse("in use by another tonekey");
    return refuse("cannot lock: " + ErrorText(e));
  }
  // Linux raises DTR and RTS when a port is opened; a keyed transmitter
  // must not wait for the checks below.
  int both = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &both);

  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return refuse("not a serial port (no modem lines: " + ErrorText(errno) + ")");
  if (ioctl(fd, TIOCEXCL) != 0) return refuse("cannot take for exclusive use: " + ErrorText(errno));
  termios modes;
  if (tcgetattr(fd, &modes) != 0) return refuse("cannot read the line settings: " + ErrorText(errno));
  modes.c_cflag |= HUPCL;  // the kernel drops DTR and RTS when the last close comes, however it comes
  if (tcsetattr(fd, TCSANOW, &modes) != 0) return refuse("cannot set hang-up on close: " + ErrorText(errno));
  if (ioctl(fd, TIOCMBIC, &both) != 0) return refuse("cannot lower DTR and RTS: " + ErrorText(errno));
  return fd;
}

static int SystemGetLines(int fd, int& lines) {
  while (ioctl(fd, TIOCMGET, &lines) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

static int SystemChangeLines(int fd, unsigned long request, int lines) {
  while (ioctl(fd, request, &lines) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

static int SystemRaiseLines(int fd, int lines) { return SystemChangeLines(fd, TIOCMBIS, lines); }
static int SystemLowerLines(int fd, int lines) { return SystemChangeLines(fd, TIOCMBIC, lines); }
static void SystemClose(int fd) { ::close(fd); }

static const SerialDeviceAccess systemDevices = {SystemOpen,  SystemGetLines, SystemRaiseLines,
                                                 SystemLowerLines, SystemClose,  SystemExamine};

const SerialDeviceAccess& SystemSerialDevices() { return systemDevices; }

static const SerialDeviceAccess* deviceAccess = &systemDevices;

void UseSerialDeviceAccess(const SerialDeviceAccess* access) { deviceAccess = access ? access : &systemDevices; }

static const RecordedLinesAccess* recordedLines = nullptr;

void UseRecordedLines(const RecordedLinesAccess* access) { recordedLines = access; }

// --- The ports -----------------------------------------------------------------


constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut1 = 0x04, McrOut2 = 0x08;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;
constexpr uint8_t MsrAllLines = MsrCts | MsrDsr | MsrRi | MsrDcd;

enum class StatusSource : uint8_t { Idle, Loop, Recorded, Audio };

struct Port {
  std::string name;
  // For a device named through a link, the device it stood for when it
  // was looked at; else empty.
  std::string target;
  bool isDevice = false;
  const SerialDeviceAccess* access = nullptr;
  int handle = -1;
  // Errno of the failure that ended the device's use while running; 0
  // while it works. Once set, its lines read low and writes are dropped.
  int failure = 0;
  uint8_t control = 0;  // the control register as last written
  StatusSource source = StatusSource::Idle;
  bool testSwitch = false;
  bool polled = false;  // the status is never told ahead
  std::unique_ptr<RecordedLines> recording;
  AudioCapturePointer audio;
  int logFd = -1;
};

// A fixed table, so that DropAllPortLines can walk it from a signal handler.
static Port ports[4];
static int& portCount = ::serialPortsOpen;
static bool anyAudioPort = false;  // a port of the table receives from audio
// The tick count when the ports were opened: recordings start there. In the
// program this is 0, as the tick is installed later; a headless test that
// runs ticks sees each machine's recording from its start.
static uint64_t tickOrigin = 0;

static uint64_t PortTick() { return TickNumber() - tickOrigin; }

// "<tick> <microseconds> 0xVV\n" with no library call, for DropAllPortLines.
static int FormatLogLine(char* out, uint64_t tick, int64_t microseconds, uint8_t value) {
  int n = 0;
  auto number = [&](uint64_t v) {
    char digits[24];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (d > 0) out[n++] = digits[--d];
  };
  number(tick);
  out[n++] = ' ';
  number(microseconds < 0 ? 0 : static_cast<uint64_t>(microseconds));
  static const char hex[] = "0123456789ABCDEF";
  out[n++] = ' ';
  out[n++] = '0';
  out[n++] = 'x';
  out[n++] = hex[value >> 4];
  out[n++] = hex[value & 15];
  out[n++] = '\n';
  return n;
}

static void LogControl(Port& port) {
  if (port.logFd < 0) return;
  char line[64];
  int n = FormatLogLine(line, PortTick(), MicrosecondsSinceStart(), port.control);
  ssize_t ignored = write(port.logFd, line, static_cast<size_t>(n));
  (void)ignored;
}

// A failing device is left alone from here on, so its key line must not be
// left where it was: one last try to lower DTR and RTS, whatever failed
// (a read that fails with the transmitter keyed would otherwise hold the
// key down until the program ends).
static void NoteFailure(Port& port, int error) {
  if (port.failure != 0) return;
  port.failure = error ? error : EIO;
  port.access->lowerLines(port.handle, TIOCM_DTR | TIOCM_RTS);
}

// Puts the device's DTR and RTS where the register says, changing only the
// bits that differ from before.
static void DriveDeviceLines(Port& port, uint8_t before, uint8_t after) {
  if (!port.isDevice || port.failure != 0) return;
  uint8_t changed = static_cast<uint8_t>((before ^ after) & (McrDtr | McrRts));
  if (changed == 0) return;
  auto tiocm = [](uint8_t bits) { return ((bits & McrDtr) ? TIOCM_DTR : 0) | ((bits & McrRts) ? TIOCM_RTS : 0); };
  int up = tiocm(changed & after);
  int down = tiocm(changed & static_cast<uint8_t>(~after));
  // Lowering first: a key line never stays up because the other call failed.
  if (down != 0) {
    if (int e = port.access->lowerLines(port.handle, down)) return NoteFailure(port, e);
  }
  if (up != 0) {
    if (int e = port.access->raiseLines(port.handle, up)) return NoteFailure(port, e);
  }
}

static uint8_t StatusOf(Port& port) {
  if (port.isDevice) {
    if (port.failure != 0) return 0;
    int lines = 0;
    if (int e = port.access->getLines(port.handle, lines)) {
      NoteFailure(port, e);
      return 0;
    }
    return static_cast<uint8_t>(((lines & TIOCM_CTS) ? MsrCts : 0) | ((lines & TIOCM_DSR) ? MsrDsr : 0) |
                                ((lines & TIOCM_RNG) ? MsrRi : 0) | ((lines & TIOCM_CD) ? MsrDcd : 0));
  }
  if (port.testSwitch && (port.control & McrDtr)) return MsrAllLines;
  switch (port.source) {
    case StatusSource::Loop:
      return static_cast<uint8_t>(((port.control & McrDtr) ? MsrDsr : 0) | ((port.control & McrRts) ? MsrCts : 0) |
                                  ((port.control & McrOut1) ? MsrRi : 0) | ((port.control & McrOut2) ? MsrDcd : 0));
    case StatusSource::Recorded:
      return port.recording->ToneAtTick(PortTick()) ? MsrAllLines : 0;
    case StatusSource::Audio:
      return CaptureTone(*port.audio) ? MsrAllLines : 0;
    case StatusSource::Idle:
      break;
  }
  return 0;
}

// StatusOf told ahead, for a port whose status follows what it holds.
static bool StatusForecast(const Port& port, uint64_t tick, uint8_t& value, uint64_t& through) {
  if (port.isDevice || port.polled) return false;
  through = UINT64_MAX;
  if (port.testSwitch && (port.control & McrDtr)) {
    value = MsrAllLines;
    return true;
  }
  switch (port.source) {
    case StatusSource::Loop:
      value = static_cast<uint8_t>(((port.control & McrDtr) ? MsrDsr : 0) | ((port.control & McrRts) ? MsrCts : 0) |
                                   ((port.control & McrOut1) ? MsrRi : 0) | ((port.control & McrOut2) ? MsrDcd : 0));
      return true;
    case StatusSource::Recorded: {
      uint64_t k = tick - tickOrigin;
      value = port.recording->ToneAtTick(k) ? MsrAllLines : 0;
      uint64_t steady = port.recording->SteadyThroughTick(k);
      through = steady > UINT64_MAX - tickOrigin ? UINT64_MAX : steady + tickOrigin;
      return true;
    }
    case StatusSource::Audio: {
      bool tone = false;
      if (!CaptureToneForecast(*port.audio, tick, tone)) return false;
      value = tone ? MsrAllLines : 0;
      return true;
    }
    case StatusSource::Idle:
      break;
  }
  value = 0;
  return true;
}

static void ClosePort(Port& port) {
  if (port.isDevice && port.handle >= 0) {
    if (port.failure == 0 && (port.control & (McrDtr | McrRts))) port.access->lowerLines(port.handle, TIOCM_DTR | TIOCM_RTS);
    port.access->close(port.handle);
  }
  if (port.logFd >= 0) ::close(port.logFd);
  port = Port{};
}

// Sets up a simulated port from the options after "sim:", its recording
// read; the log it names is only noted in logPath.
static bool PrepareSimulated(const std::string& name, const std::string& options, Port& port, std::string& logPath,
                             std::string& error) {
  std::string linePath;
  bool loop = false, demo = false;
  const char* knownOptions = "loop, line=FILE, log=FILE, demo, test, polled";
  auto refuse = [&](const std::string& reason) {
    error = ShownName(name) + ": " + reason;
    return false;
  };
  for (const PortOption& o : SplitPortOptions(options)) {
    const std::string &option = o.text, &key = o.key, &value = o.value;
    bool takesValue = key == "line" || key == "log";
    if (key == "loop" || key == "demo" || key == "test" || key == "polled") {
      if (o.hasValue) return refuse("option '" + key + "' takes no value");
      bool& flag = key == "loop" ? loop : key == "demo" ? demo : key == "test" ? port.testSwitch : port.polled;
      if (flag) return refuse("option '" + key + "' is given twice");
      flag = true;
    } else if (takesValue) {
      if (!o.hasValue || value.empty()) return refuse("option '" + key + "' needs a file: " + key + "=FILE");
      std::string& path = key == "line" ? linePath : logPath;
      if (!path.empty()) return refuse("option '" + key + "' is given twice");
      path = value;
    } else if (option.empty()) {
      return refuse(std::string("empty option (options: ") + knownOptions + ")");
    } else {
      return refuse("unknown option '" + ShownName(option) + "' (options: " + knownOptions + ")");
    }
  }
  if (int(loop) + int(demo) + int(!linePath.empty()) > 1)
    return refuse("loop, line=FILE and demo each drive the status lines; choose one");
  if ((demo || !linePath.empty()) && !recordedLines) return refuse("recordings are not available here");
  if (loop) port.source = StatusSource::Loop;
  if (demo) {
    port.source = StatusSource::Recorded;
    port.recording = recordedLines->demo();
    port.testSwitch = true;
  }
  if (!linePath.empty()) {
    port.source = StatusSource::Recorded;
    port.recording = recordedLines->readFile(linePath, error);
    if (!port.recording) return false;
  }
  return true;
}

// The log of a simulated port, appended to: a plain file, or a new one made
// here (created says so, for a start that fails to take it away again).
// Anything else is refused unopened: the tick writes the log, and must
// never wait on a FIFO or a device.
static int OpenLog(const std::string& name, const std::string& path, bool& created, std::string& error) {
  created = false;
  auto refuse = [&](const std::string& reason) {
    error = ShownName(name) + ": cannot open the log " + ShownName(path) + ": " + reason;
    return -1;
  };
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return refuse(std::string("it is ") + FileKind(info.st_mode) + ", not a plain file");
  } else if (errno == ENOENT) {
    flags |= O_CREAT | O_EXCL;
  } else {
    return refuse(ErrorText(errno));
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return refuse(ErrorText(errno));
  created = (flags & O_CREAT) != 0;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    created = false;
    return refuse("it is not a plain file");
  }
  return fd;
}

// A device named through a link (/dev/serial/by-id/...) is named with the
// device the link stands for: "LINK (/dev/ttyUSB0)".
static std::string DeviceName(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return ShownName(path);
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return ShownName(path) + " (" + ShownName(resolved) + ")";
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return ShownName(path);
  target[n] = 0;
  return ShownName(path) + " (a link to " + ShownName(target) + ", which is not there: is the adapter plugged in?)";
}

// A device typed without its directory ("ttyUSB0"): "/dev/ttyUSB0" when
// nothing has the name here and /dev has it; else empty.
static std::string DevicePathHint(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  struct stat status;
  if (lstat(name.c_str(), &status) == 0 || errno != ENOENT) return "";
  std::string path = "/dev/" + name;
  if (stat(path.c_str(), &status) != 0) return "";
  return path;
}

// What can be decided about a port without opening anything: a simulated
// port's options and recording, or what stands at a device's path. An
// audio port is only noted.
static bool PreparePort(const std::string& name, Port& port, std::string& logPath, std::string& error) {
  port = Port{};
  port.name = name;
  if (name == "sim") return true;
  if (name.rfind("sim:", 0) == 0) return PrepareSimulated(name, name.substr(4), port, logPath, error);
  if (name == "audio" || name.rfind("audio:", 0) == 0) {
    port.source = StatusSource::Audio;  // opened with the devices
    return true;
  }
  port.isDevice = true;
  port.access = deviceAccess;
  std::string reason;
  if (port.access->examine && !port.access->examine(name.c_str(), reason)) {
    error = DeviceName(name) + ": " + reason;
    std::string hint = DevicePathHint(name);
    if (!hint.empty()) error = ShownName(name) + ": no such file; did you mean " + ShownName(hint) + "?";
    return false;
  }
  struct stat status;
  char resolved[PATH_MAX];
  if (lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && realpath(name.c_str(), resolved))
    port.target = resolved;
  return true;
}

static bool OpenDevice(Port& port, std::string& error) {
  std::string reason;
  port.handle = port.access->open(port.name.c_str(), reason);
  if (port.handle < 0) {
    error = DeviceName(port.name) + ": " + reason;
    return false;
  }
  return true;
}

bool OpenSerialPorts(const std::vector<std::string>& names, std::string& error) {
  CloseSerialPorts();
  if (names.size() > 4) {
    error = "at most four ports (COM1..COM4) can be named";
    return false;
  }
  tickOrigin = TickNumber();
  // In three rounds, so that a start that fails has opened and made
  // nothing it would not keep: what is decided without opening anything
  // (options, recordings, what stands at each device's path), then the
  // audio sources and devices, then the logs, made only once every port
  // is open.
  std::string logPaths[4];
  auto fail = [] {
    CloseSerialPorts();
    return false;
  };
  for (const std::string& name : names) {
    int i = portCount++;
    if (!PreparePort(name, ports[i], logPaths[i], error)) return fail();
  }
  // Audio sources first: they raise no line.
  for (int i = 0; i < portCount; i++) {
    if (ports[i].source != StatusSource::Audio) continue;
    ports[i].audio = OpenAudioCapture(ports[i].name, error);
    if (!ports[i].audio) {
      error = ShownName(error);  // it names the port as typed
      return fail();
    }
    anyAudioPort = true;
  }
  for (int i = 0; i < portCount; i++)
    if (ports[i].isDevice && !OpenDevice(ports[i], error)) return fail();
  bool created[4] = {};
  for (int i = 0; i < portCount; i++) {
    if (logPaths[i].empty()) continue;
    ports[i].logFd = OpenLog(ports[i].name, logPaths[i], created[i], error);
    if (ports[i].logFd < 0) {
      for (int j = 0; j < i; j++)
        if (created[j]) unlink(logPaths[j].c_str());
      return fail();
    }
  }
  return true;
}

// Only stores and system calls on what the table already holds: this runs
// from crash handlers.
void DropAllPortLines() {
  for (int i = 0; i < portCount; i++) {
    Port& port = ports[i];
    uint8_t before = port.control;
    if (port.isDevice && port.handle >= 0 && port.failure == 0) {
      int e = port.access->lowerLines(port.handle, TIOCM_DTR | TIOCM_RTS);
      if (e != 0) port.failure = e;
    }
    port.control = static_cast<uint8_t>(before & ~(McrDtr | McrRts));
    if (port.control != before) LogControl(port);
  }
}

void CloseSerialPorts() {
  for (int i = 0; i < portCount; i++) ClosePort(ports[i]);
  portCount = 0;
  anyAudioPort = false;
}

std::string SerialFailureReport() {
  std::string report;
  for (int i = 0; i < portCount; i++)
    if (ports[i].failure != 0)
      report += "tonekey: " + DeviceName(ports[i].name) + " failed while running: " + ErrorText(ports[i].failure) + "\n";
  for (int i = 0; i < portCount; i++)
    if (ports[i].audio) report += CaptureFailureReport(*ports[i].audio);
  return report;
}

AudioLine* ReceiveAudioLine(int n) {
  if (!anyAudioPort) return nullptr;  // asked on every tick
  if (n < 1 || n > portCount || !ports[n - 1].audio) return nullptr;
  return &CaptureLine(*ports[n - 1].audio);
}

// COMn, or null for a port the machine lacks.
static Port* PortNumbered(int n) { return n >= 1 && n <= portCount ? &ports[n - 1] : nullptr; }

}  // namespace platform

using namespace platform;

uint8_t SerialStatusLines(int n) {
  Port* port = PortNumbered(n);
  return port ? StatusOf(*port) : 0;
}

uint8_t SerialControlLines(int n) {
  Port* port = PortNumbered(n);
  return port ? port->control : 0;
}

bool SerialStatusForecast(int n, uint64_t tick, uint8_t& value, uint64_t& steadyThrough) {
  Port* port = PortNumbered(n);
  steadyThrough = UINT64_MAX;
  if (!port) {
    value = 0;
    return true;
  }
  return StatusForecast(*port, tick, value, steadyThrough);
}

void SetSerialControlLines(int n, uint8_t value) {
  if (emergencyStop.load()) return;
  Port* port = PortNumbered(n);
  if (!port) return;
  uint8_t before = port->control;
  if (value == before) return;
  port->control = value;
  DriveDeviceLines(*port, before, value);
  LogControl(*port);
}

std::string SerialPortName(int n) { return n >= 1 && n <= portCount ? ports[n - 1].name : std::string(); }

std::string SerialPortTarget(int n) { return n >= 1 && n <= portCount ? ports[n - 1].target : std::string(); }

