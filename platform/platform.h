// The machine beneath the station: an 80x25 text console of CP437 cells with
// a keyboard, I/O ports with four serial ports on them, a steady tick, a
// mouse, a speaker and the time of day. Everything the station does to the
// outside world goes through these operations; nothing else in the program
// knows that it runs on a Linux terminal.
//
// Exclusion. The foreground (start-up, command loops, dialogs) and the tick
// share the console and the station record. The foreground owns them except
// while it waits for a key (WaitForKey, ReadKey); the tick runs only then.
// So each stretch of foreground work is indivisible as the tick sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// Text console: the screen, the current window, cursor and attribute.

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
  uint8_t ch;
  uint8_t attr;  // background * 16 + foreground, bit 7 blink
  bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
};

// The console's own state, as it keeps it. Window corners are 0-based screen
// positions; the cursor is a 0-based screen position.
struct ConsoleState {
  uint8_t windowLeft, windowTop, windowRight, windowBottom;
  int cursorColumn, cursorRow;
  uint8_t textAttr;
};
extern ConsoleState console;

// Window (x1, y1)-(x2, y2), 1-based screen positions; ignored unless
// 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25. Homes the cursor.
void Window(int x1, int y1, int x2, int y2);
// Moves the cursor to window-relative (x, y); ignored outside the window.
void GotoXY(int x, int y);
int WhereX();  // window-relative, 1-based
int WhereY();
// Foreground colour c (above 15: (c and 15) with blink); keeps the background.
void TextColor(int c);
void TextBackground(int b);
// Blanks the window in the current attribute and homes the cursor.
void ClrScr();
// Character output at the cursor with wrap at the window's right edge and
// scroll past its bottom row; 7 bell, 8 back one column, 10 next row,
// 13 first column.
void WriteChar(uint8_t ch);
void WriteText(const char* text);
void WriteText(const uint8_t* text, int count);
// A number right-aligned in a field of width columns, at most 64 (wider
// numbers are written whole).
void WriteNumber(long value, int width);
void WriteLine();  // 13 then 10

// BIOS video service 01h: cursor shape by start and end scan line. Start
// 0x20 hides the cursor.
void SetCursorShape(uint8_t start, uint8_t end);
// BIOS video services 08h / 09h on page 0: the cell at the cursor.
Cell ReadCellAtCursor();
void WriteCellAtCursor(uint8_t ch, uint8_t attr);

// Direct cell access, 0-based screen column and row. Out-of-screen
// positions read a blank and write nothing.
Cell GetCell(int column, int row);
void PutCell(int column, int row, Cell cell);
// The whole screen at once, to read: ScreenRows rows of ScreenColumns
// cells, row by row.
const Cell* ScreenCells();

// ---------------------------------------------------------------------------
// Keyboard. A key is its character code; an extended key is 0, and its scan
// code is the next read.

bool KeyPressed();
uint8_t ReadKey();
// Blocks until a key is waiting, keeping the terminal up to date meanwhile.
// Where a DOS program would poll KeyPressed without pause, the station
// calls this instead.
void WaitForKey();
// Another thread (the tick, the network listener) asks the foreground to
// look at the station again. Async-signal-safe; never blocks.
void PostForegroundEvent();
// As WaitForKey, but also returns when an event was posted since the last
// call: true for an event (taken), false for a key waiting.
bool WaitForKeyOrEvent();

// ---------------------------------------------------------------------------
// Speaker (the sidetone).

void Sound(int hertz);
void NoSound();
// The loudness of the sidetone on a sound card, percent of full (0..100;
// 100 as the station starts); the console speaker has only on and off.
void SoundVolume(int percent);

// ---------------------------------------------------------------------------
// Serial ports COM1..COM4, n = 1..4, as named on the command line. Their
// lines are kept as the bits of the 8250's registers: the status lines bit
// 4 CTS, 5 DSR, 6 RI, 7 DCD; the control lines bit 0 DTR, 1 RTS (2 OUT1,
// 3 OUT2). A port the machine lacks reads 0 and writes nothing.

uint8_t SerialStatusLines(int n);
// The control lines as last written.
uint8_t SerialControlLines(int n);
void SetSerialControlLines(int n, uint8_t value);
// The serial ports the machine has (read on every sample: inline).
extern int serialPortsOpen;
inline int SerialPortCount() { return serialPortsOpen; }
// The name COMn was given by on the command line ("/dev/ttyUSB0",
// "sim:loop"), and for a device named through a link the device the link
// stood for at the start ("/dev/ttyUSB0" for a /dev/serial/by-id/ name;
// else empty). Both are empty when there is no COMn. Names are as typed:
// a name may hold any byte.
std::string SerialPortName(int n);
std::string SerialPortTarget(int n);
// What SerialStatusLines(n) will read at tick `tick` (TickNumber then),
// told without reading: the value, and the last tick through which every
// read gives that value as long as no control line is written. False when
// the port cannot tell (a device, an audio line): only a read shows.
bool SerialStatusForecast(int n, uint64_t tick, uint8_t& value, uint64_t& steadyThrough);

// ---------------------------------------------------------------------------
// Tick: the handler is called 1193182 / 4369 times a second (TimerTick)
// until RemoveTick. TickNumber counts the ticks run since InstallTick.

constexpr long TimerClock = 1193182;
constexpr long TimerDivisor = 4369;
void InstallTick(void (*handler)());
void RemoveTick();
uint64_t TickNumber();

// A planner lets the tick skip the ticks that would only count: the
// machine runs the handler only on ticks with work and has the planner
// count the others, so that TickNumber and every counter the handler keeps
// come out as if each tick had run. The planner is asked under the lock,
// by whichever thread holds it. Installed before InstallTick; RemoveTick
// removes it.
struct TickPlanner {
  // How many of the ticks from the next on, at most limit, the handler
  // would run changing nothing but counters (TickNumber is the tick last
  // run or counted).
  uint64_t (*ticksOnlyCounting)(uint64_t limit);
  // Every counter as count runs of the handler, all only counting, would
  // leave it; the machine counts TickNumber itself.
  void (*countTicks)(uint64_t count);
};
void InstallTickPlanner(const TickPlanner* planner);
// A check of the planner, for verify mode: the ticks the planner says only
// count are run all the same, and the verifier sees that they changed
// nothing but the counters, and that the planner counts them as running
// them did. Its calls come under the lock: beforePlanning each time before
// the planner is asked, and for each run of such ticks snapshot before its
// first tick, checkTick after each tick of it, then beforeCounting, the
// planner's countTicks for the ticks of the run (TickNumber back where it
// was before them) and afterCounting. checkTick ends the program on a
// change; it returns false when another thread gave the tick work since
// beforePlanning (the run is then left unchecked from there). Installed
// before InstallTick; RemoveTick removes it.
struct TickVerifier {
  void (*beforePlanning)();
  void (*snapshot)();
  bool (*checkTick)(uint64_t tick);
  void (*beforeCounting)();
  void (*afterCounting)(uint64_t count);
};
void InstallTickVerifier(const TickVerifier* verifier);
// How the ticks run with a planner installed:
//   Planned  only the ticks with work run; the planner counts the others
//   Every    every tick runs the handler (the way to compare against)
//   Verify   every tick runs the handler, and the runs the planner says only
//            count are checked by the verifier: a planner that misses work
//            (or a verifier missing: as Every)
// From TONEKEY_TICK in the environment ("every", "verify"; anything else
// Planned) until UseTickMode says otherwise.
enum class TickMode { Planned, Every, Verify };
void UseTickMode(TickMode mode);
TickMode TickModeInUse();
// UseTickMode(Every) or UseTickMode(Planned).
void UseEveryTick(bool every);
bool TicksPlanned();
// Another thread gave the tick work without the station lock (a request
// in the network's mailbox): the tick plans again at once. Never blocks.
// The foreground needs none: the tick plans again whenever it lets go of
// the lock.
void WakeTick();
// The same for work to be done as soon as it can (text or a tune to key, an
// abort): a tick that was asleep across ticks that only count runs now
// instead of at its next deadline, up to a tick later. The schedule is
// brought forward by less than a tick and given back once the tick sleeps
// again, so the count keeps to the clock.
void WakeTickForWork();

// ---------------------------------------------------------------------------
// Mouse, in driver units of 8 per text cell. Buttons: bit 0 left, 1 right,
// 2 middle.

bool MouseDriverReset();
void MouseDriverShow();
void MouseDriverHide();
void MouseDriverRead(int& x, int& y, int& buttons);
void MouseDriverSetXRange(int min, int max);
void MouseDriverSetYRange(int min, int max);

// ---------------------------------------------------------------------------
// Files in the current directory. Names match as DOS matched them, without
// regard to case, and are kept as the directory gives them. Only plain
// files count: a directory or a device never matches, and neither does a
// hidden file (a name starting with "."). A failing open, read, write or
// close ends the program with the file's name and the system's reason
// (FatalError).

// Names of the plain files whose names end in extension (".BUF"), sorted,
// leaving out names longer than maxLength characters.
std::vector<std::string> FindFiles(const char* extension, int maxLength);
// The directory's own spelling of name: name itself when a plain file has
// exactly that name, else the first (in name order) that matches it without
// regard to case; empty when none does.
std::string FindFile(const std::string& name);
// name when a plain file has exactly that name, else empty.
std::string FindFileExactly(const std::string& name);

// The bytes of a text file, its first MaxTextFileBytes at most.
constexpr long MaxTextFileBytes = 1L << 20;
std::vector<uint8_t> ReadTextFile(const std::string& name);

// A text file written whole: it replaces the file of that name only when
// CommitTextFile succeeds (written beside it, then renamed over it), so a
// failure never leaves a broken or half-written file.
struct TextFileWriter;
TextFileWriter* CreateTextFile(const std::string& name);
void WriteTextFile(TextFileWriter* file, const char* text);
void CommitTextFile(TextFileWriter* file);

// A file kept open for appending, written from any thread: the transcript.
// It is opened (made when missing) with O_APPEND; only a plain file is
// taken. Failures never end the program: they return false with the
// system's reason in error.
struct AppendFile;
// Whether OpenAppendFile would take path, found out without opening or
// making anything (for a start that must leave nothing behind when it
// fails): a plain file that may be written, or a new name in a directory
// that may be written. On refusal error says why.
bool CanAppendToFile(const std::string& path, std::string& error);
AppendFile* OpenAppendFile(const std::string& path, std::string& error);
// Writes all of text (a write cut short is carried on). The file holds
// whole lines or nothing of them: when a write fails, what went out of the
// line in progress (also in earlier writes) is taken off again, back to the
// end of the last line written whole (or the file's size when opened).
bool WriteAppendFile(AppendFile* file, const std::string& text, std::string& error);
void CloseAppendFile(AppendFile* file);

// Appends text to the plain file name in the current directory, found
// without regard to case and made when there is none; a new or empty file
// gets header before text. The bytes go out in one write (O_APPEND), then
// fsync, all under an advisory lock on the file (flock), so that stations
// sharing the file neither write two headers nor lose each other's records;
// a lock held elsewhere is waited for up to a second (where the file system
// has no such locks the file is appended to unlocked). Never ends the
// program: on failure returns false with error as "NAME: reason", and a
// write that was cut short is taken back off the file, so it keeps whole
// records only; when the file changed beside that part (a writer that does
// not lock) the part is left and the reason says "; a part may remain".
// The foreground lets the tick run while the lock, write and fsync last, as
// while it waits for a key: the caller leaves the station record consistent
// and the tick idle.
bool AppendToFile(const std::string& name, const std::string& header, const std::string& text, std::string& error);

// A settings file, anywhere (a path, not only a name in the current
// directory). Neither ends the program: on failure they return false with
// error as "PATH: reason".
// The text of the plain file at path, its first MaxTextFileBytes at most.
// What is not a plain file (a directory, a device, a FIFO) is refused
// without being opened. missing tells a path where nothing is, or where a
// directory on the way may not be searched.
bool ReadPlainFile(const std::string& path, std::string& text, bool& missing, std::string& error);
// Replaces the file at path with text, whole or not at all: the text is
// written to a new file in the same directory, flushed to the disk, given
// the old file's permissions (a new file: 0666 less the umask) and renamed
// over the old one. A link is followed: the file it names is replaced.
// Missing directories on the way are made, for the owner only.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error);
// The last maxBytes (at most) of the plain file name in the current
// directory, found without regard to case; whole says whether that is all
// of it. Never ends the program: false with error as "NAME: reason" when
// there is no such file or it cannot be read.
bool ReadFileTail(const std::string& name, size_t maxBytes, std::string& bytes, bool& whole, std::string& error);

// Runs work with the tick running meanwhile, as while the foreground waits
// for a key: for foreground work that takes long (reading and going
// through a file) and touches neither the station record nor the console.
void RunBesideTick(const std::function<void()>& work);

// ---------------------------------------------------------------------------
// Time of day, and time in UTC.

void TimeOfDay(int& hour, int& minute);

// Milliseconds since 1970-01-01 00:00:00 UTC from the system clock. Does
// not wait: the tick may call it.
int64_t UtcMilliseconds();
struct UtcTime {
  int year, month, day;  // month 1..12, day 1..31
  int hour, minute, second;
};
UtcTime UtcTimeOf(int64_t milliseconds);

// ---------------------------------------------------------------------------
// Network: one question to a TCP server, answered by one line.

// A server's address, "HOST:PORT" or "[IPV6]:PORT", resolved once: the
// socket addresses the name stands for, tried in turn.
struct NetworkAddress {
  std::string name;  // as given
  std::vector<std::vector<uint8_t>> socketAddresses;  // each a struct sockaddr
  bool Empty() const { return socketAddresses.empty(); }
};
// Resolves hostPort; a host name may wait on the name service, so this is
// done at start-up, before the screen is taken. On failure returns false
// with the reason in error.
bool ResolveNetworkAddress(const std::string& hostPort, NetworkAddress& address, std::string& error);
// Connects, sends request and reads the first line of the answer (without
// its line end), all within limitMilliseconds, on one connection: one the
// server drops before it answers is a failure, never made again. On
// failure or time-out returns false with the reason in error ("closed
// without an answer", "no answer within 300 ms", the system's reason).
// The foreground lets the tick run meanwhile, as while it waits for a key:
// the caller leaves the station record consistent, and what the tick does
// to the console meanwhile is the caller's to put back.
bool AskNetworkLine(const NetworkAddress& address, const std::string& request, int limitMilliseconds,
                    std::string& answer, std::string& error);

// ---------------------------------------------------------------------------
// Standard output of the commands that print (--help, --version, ports,
// decode, make-recording).

// Writes text to standard output; a failure is kept for the finish.
void PutStandardOutput(const std::string& text);
// Sends on what waits in standard output's buffer; false when it could
// not all be written (the reason kept for the finish).
bool FlushStandardOutput();
// Flushes and closes standard output. When what was written to it did not
// all get there (a full disk, a closed descriptor) says so on stderr,
// "tonekey: standard output: REASON", and gives 1 in place of a status of
// 0; another status is kept. Nothing written to a closed descriptor is no
// failure. Called once, at the end.
int FinishStandardOutput(int status);

// ---------------------------------------------------------------------------
// Program life.

// Parses the command line, opens the named ports and takes the terminal.
// Handles --help (printing usage) and --version itself; refuses bad
// arguments and unusable devices with a message and exit status 2, before
// the screen is taken.
void PlatformStart(int argc, char** argv, const char* usage);
// The port names the command line gives, COM1 first, as PlatformStart
// takes them: the arguments that are not options, or with --demo the
// demo's own four. Nothing is looked at or checked.
std::vector<std::string> CommandLinePorts(int argc, char** argv);
// Starts body on a thread of its own on which none of the signals the
// program handles lands, so that their handlers run on the foreground's
// thread only (they never cut into the tick's port writes). Every thread of
// the program starts so.
std::thread ThreadWithoutSignals(std::function<void()> body);
// The station's stop handler: called by the foreground inside KeyPressed,
// WaitForKey or ReadKey, as a key handler would run, when what the station
// keys must end though no key asked for it: the process is stopped or goes
// on after a stop (job control), or the terminal became too small to show
// the screen. The console's window, cursor and attribute are put back after
// it. Nothing is called while none is installed.
void InstallStopHandler(void (*handler)());
// Ends the program's hold on the machine: tick removed, DTR and RTS low on
// every port, sidetone off, terminal back in its normal mode. From here on
// console output also goes to the terminal's normal screen as plain text.
// Safe to call more than once.
void ReleaseMachine();
// The normal ending after the sign-off: releases the machine, reports failed
// devices on stderr and returns the exit status to give back.
int PlatformFinish();
// Adds a step to every ending that releases the machine (ReleaseMachine):
// it runs after the tick has stopped and the key lines are down, before
// stderr and the terminal are given back. At most four steps; the last
// added runs first.
void AtRelease(void (*step)());
// Ends the program on an error the station cannot go on from: everything is
// released as on every ending, then the message goes to stderr and the
// program exits with status 1.
[[noreturn]] void FatalError(const std::string& message);

// ---------------------------------------------------------------------------
// Headless machine, for tests and offline tools: no terminal, keys come from
// a queue, the screen is read back with GetCell.

struct HeadlessOptions {
  std::vector<std::string> ports;  // device names as on the command line
};
void StartHeadless(const HeadlessOptions& options);
void StopHeadless();
// Queues keys for ReadKey: character codes, 0 then a scan code for extended
// keys.
void PushKeys(const std::vector<uint8_t>& keys);
// Called on the headless machine at every ReadKey, just before the key is
// taken: lets a test look at the screen a dialog shows while it waits.
void SetHeadlessKeyReadHook(std::function<void()> hook);
// Runs one tick of the installed handler at once (tests drive time).
void RunTicks(int count);
// A mouse on the headless machine: with it enabled MouseDriverReset finds a
// mouse (StartHeadless disables it). PushMouseEvent is one report of the
// terminal's: the 0-based cell under the pointer and the buttons held after
// it (bit 0 left, 1 right, 2 middle).
void EnableHeadlessMouse(bool enabled);
void PushMouseEvent(int column, int row, int buttons);
