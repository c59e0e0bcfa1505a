// Drawing the screen grid on the user's terminal with ncursesw.
//
// The foreground never waits for the terminal to take output (its output
// suspended, a stalled connection): it copies the grid, under the station
// lock, into one picture waiting for the drawer, a thread of its own that
// does every curses call after the start and may wait in its writes as long
// as the terminal likes. A newer picture replaces one not yet taken, so what
// waits is bounded by one screen. Only the cells that differ from what was
// last drawn are sent. Giving the terminal back (at the ending, at a stop)
// waits for the drawer a bounded time only.
//
// Input never goes through curses: keypad mode stays off and input.cc reads
// the bytes itself, so the escape timing is ours and not ncurses' ESCDELAY.
// While the terminal is taken it is asked to send Alt as an ESC prefix
// (xterm's metaSendsEscape, off in xterm's own defaults, where Alt sets the
// top bit of the character instead); its own setting is saved first and
// given back at every ending and stop.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/internal.h"
#include "platform/terminal.h"

namespace platform {

// --- Pure rules -------------------------------------------------------------

int TerminalColourOf(int pcColour) {
  static const int order[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return order[pcColour & 7];
}

// Eight colours, 64 pairs: pair = background * 8 + (7 - foreground), in
// terminal colours, so that light grey on black, the terminal's own pair 0,
// needs no pair of its own. Sixteen colours: pairs 1..128 hold every
// foreground 0..15 on every background 0..7, pair 0 (the terminal's default
// colours, which may not be black) is not used.
CellLook LookOfAttribute(uint8_t attr, ColourDepth depth) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  bool blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::Sixteen:
      return {1 + TerminalColourOf(bg) * 16 + TerminalColourOf(fg) + (fg & 8), false, blink, false};
    case ColourDepth::Eight:
      return {TerminalColourOf(bg) * 8 + (7 - TerminalColourOf(fg)), (fg & 8) != 0, blink, false};
    case ColourDepth::None:
    default:
      // A coloured background shows as reverse video, bright as bold.
      return {0, (fg & 8) != 0, blink, bg != 0 && (fg & 7) != bg};
  }
}

int HighestPair(ColourDepth depth) {
  return depth == ColourDepth::Sixteen ? 128 : depth == ColourDepth::Eight ? 63 : 0;
}

void ColoursOfPair(int pair, ColourDepth depth, int& foreground, int& background) {
  if (depth == ColourDepth::Sixteen && pair >= 1) {
    background = (pair - 1) / 16;
    foreground = (pair - 1) % 16;
  } else if (depth == ColourDepth::Eight) {
    background = pair / 8;
    foreground = 7 - pair % 8;
  } else {
    foreground = COLOR_WHITE;
    background = COLOR_BLACK;
  }
}

// Hidden when the start line has bit 5; the normal cursor (lines 6..7) a
// blinking underline; a cursor from the top of the cell (the insert cursor,
// 0..31) a steady block; any other (the overwrite cursor, 30..31) a steady
// underline.
CursorLook LookOfCursor(uint8_t start, uint8_t end) {
  if (start & 0x20) return {0, 0};
  if (start == 6 && end == 7) return {1, 3};
  if (start <= 2 && end >= 7) return {2, 2};
  return {1, 4};
}

void SmallTerminalNotice(int columns, int rows, char* text, int size) {
  std::snprintf(text, static_cast<size_t>(size), "tonekey needs a terminal of at least %d x %d; this one is %d x %d",
                ScreenColumns, ScreenRows, columns, rows);
}

// --- The terminal -------------------------------------------------------------

static bool started = false;
static SCREEN* term = nullptr;
static ColourDepth depth = ColourDepth::None;
static bool utf8 = true;
static bool mouseCapable = false;
static bool cursorStyles = false;  // the terminal takes DECSCUSR
static struct termios savedModes;   // as the terminal was found
static struct termios programModes; // raw, as input.cc reads it
static bool haveSavedModes = false;
// The terminal opened anew for output that never waits (O_NONBLOCK on a
// file description of our own, so the shell's is left as it is); -1 if it
// could not be.
static int outputNow = -1;
static struct sigaction previousWinch;

// The terminal's size as the foreground last read it, and whether a resize
// came since it did (set by the SIGWINCH handler, which may run on any
// thread).
static std::atomic<bool> sizeStale{true};
static int columnsNow = ScreenColumns, rowsNow = ScreenRows;
static bool resizedSinceFlush = false;
static bool flushWanted = false;  // the next flush sends a picture, changed or not

// Everything the drawer draws from, as the foreground last saw it.
struct Picture {
  Cell grid[ScreenRows][ScreenColumns];
  int cursorColumn, cursorRow;
  CursorLook cursor;
  bool bell;
  bool mouse;
  int columns, rows;
  bool resized;  // a resize came: curses takes the size and the screen is drawn whole
};

// Shared by the foreground and the drawer, under drawMutex.
static std::mutex drawMutex;
static std::condition_variable drawWake, drawDone;
static Picture waiting;
static bool pictureWaiting = false;
static bool wantTaken = true;     // the terminal in the program's mode, or given back
static bool wantRedraw = false;   // the whole screen drawn afresh
static bool wantQuit = false;
static uint64_t requested = 0, served = 0;  // the foreground's requests, and how far the drawer is
static std::thread drawer;
static bool drawerRunning = false;  // foreground's view

// The drawer's own: what the terminal shows, as far as it sent it.
static Cell drawn[ScreenRows][ScreenColumns];
static bool drawnValid = false;
static bool noticeShown = false;
static CursorLook shownCursor = {-1, -1};
static bool mouseReporting = false;
static bool altEscapes = false;  // Alt as an ESC prefix asked for
// The terminal holds the saved Alt setting: restoring it gives the
// terminal's own back (a restore with nothing saved would turn it off).
// Read by the crash endings.
static std::atomic<bool> altSaved{false};

// Written when the drawer cannot give the terminal back (a crash, a stalled
// terminal): CAN ends a sequence the drawer may have left half written;
// then mouse reporting off, attributes reset, cursor style reset and shown,
// normal screen; then the terminal's own Alt setting, if it was saved.
static const char resetSequence[] =
    "\x18\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// Presses and releases, moves while a button is held, in the SGR form.
static const char mouseOnSequence[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
static const char mouseOffSequence[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// Alt as an ESC prefix: the terminal's setting saved (XTSAVE), then set,
// then asked for (DECRQM: the key decoder reads the answer, which tells it
// whether the letters with the top bit are letters or Alt keys); and the
// saved setting restored (XTRESTORE). Terminals without the mode ignore the
// first two and answer the query with 0, or not at all.
static const char altOnSequence[] = "\x1b[?1036s\x1b[?1036h\x1b[?1036$p";
static const char altRestoreSequence[] = "\x1b[?1036r";

// How long giving the terminal back waits for the drawer's writes.
constexpr auto GiveBackWait = std::chrono::milliseconds(500);

static void WriteAll(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

static void WriteAll(const char* text) { WriteAll(text, std::strlen(text)); }

// As much of bytes as the terminal takes at once. Async-signal-safe.
static void WriteWithoutWaiting(const char* bytes, size_t count) {
  if (outputNow >= 0) {
    ssize_t ignored = write(outputNow, bytes, count);
    (void)ignored;
    return;
  }
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) {
    ssize_t ignored = write(STDOUT_FILENO, bytes, count);
    (void)ignored;
  }
}

// The reset sequences as far as the terminal takes them at once.
// Async-signal-safe.
static void WriteResetsWithoutWaiting() {
  WriteWithoutWaiting(resetSequence, sizeof resetSequence - 1);
  if (altSaved.load()) WriteWithoutWaiting(altRestoreSequence, sizeof altRestoreSequence - 1);
}

static void OnWindowChange(int) { TerminalResized(); }

void TerminalResized() {
  sizeStale.store(true);
  WakeForeground();
}

static void UpdateSize() {
  if (!sizeStale.exchange(false)) return;
  struct winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    columnsNow = size.ws_col;
    rowsNow = size.ws_row;
  }
  resizedSinceFlush = true;
}

bool TerminalTooSmall() {
  if (!started) return false;
  UpdateSize();
  return columnsNow < ScreenColumns || rowsNow < ScreenRows;
}

static bool XtermLike(const char* name) {
  static const char* const families[] = {"xterm", "screen", "tmux", "rxvt", "alacritty", "kitty", "foot",
                                         "wezterm", "st", "konsole", "gnome", "vte", "putty", "iterm", "mintty"};
  if (!name) return false;
  for (const char* family : families) {
    size_t n = std::strlen(family);
    if (std::strncmp(name, family, n) == 0 && (name[n] == 0 || name[n] == '-' || name[n] == '.')) return true;
  }
  return false;
}

static bool HasString(const char* capability) {
  char* value = tigetstr(const_cast<char*>(capability));
  return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != 0;
}

bool TerminalReportsMouse() { return started && mouseCapable; }

static void DrawerLoop();

void TerminalStart() {
  if (started) return;
  // Started in the background, the process stops at the first change of the
  // modes until it is brought to the foreground: SIGTTOU's own action, as
  // curses would try its changes again and again under a handler.
  struct sigaction byDefault{}, ttouHandler{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTTOU, &byDefault, &ttouHandler);
  if (tcgetattr(STDIN_FILENO, &savedModes) == 0) haveSavedModes = true;
  // Our own handler before curses starts, so curses installs none.
  struct sigaction winch{};
  winch.sa_handler = OnWindowChange;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &previousWinch);

  // Of the locale only the character set: curses draws UTF-8 by it. The
  // other categories stay "C", so messages and numbers read the same
  // whatever the locale, and the start loads one category, not thirteen.
  setlocale(LC_CTYPE, "");
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  term = newterm(nullptr, stdout, stdin);
  if (!term) FatalError("cannot use this terminal (TERM is unknown or unset)");
  set_term(term);
  started = true;
  if (!HasString("cup")) FatalError("this terminal cannot place the cursor (TERM is " + std::string(std::getenv("TERM") ? std::getenv("TERM") : "unset") + ")");
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  // Curses would cut an update short while input waits, which the drawer
  // never reads and the foreground may not have read yet.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);

  // Raw input as input.cc reads it: no flow control (Ctrl-S, Ctrl-Q arrive),
  // no signals from keys, no CR translation, 8 bits.
  if (tcgetattr(STDIN_FILENO, &programModes) == 0) {
    programModes.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    programModes.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    programModes.c_cflag |= CS8;
    programModes.c_cc[VMIN] = 1;
    programModes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &programModes);
    def_prog_mode();
  }

  depth = ColourDepth::None;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128)
      depth = ColourDepth::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      depth = ColourDepth::Eight;
  }
  for (int pair = 1; pair <= HighestPair(depth); pair++) {
    int fg, bg;
    ColoursOfPair(pair, depth, fg, bg);
    init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
  }
  const char* name = std::getenv("TERM");
  mouseCapable = HasString("kmous") || XtermLike(name);
  cursorStyles = HasString("Ss") || XtermLike(name);
  curs_set(0);
  outputNow = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  shownCursor = {0, 0};
  drawnValid = false;
  noticeShown = false;
  mouseReporting = false;
  altEscapes = false;
  sigaction(SIGTTOU, &ttouHandler, nullptr);
  sizeStale.store(true);  // take the size as it is now
  flushWanted = true;
  wantTaken = true;
  wantQuit = false;
  wantRedraw = false;
  pictureWaiting = false;
  drawer = ThreadWithoutSignals(DrawerLoop);
  drawerRunning = true;
}

// The glyph of a CP437 code where the locale cannot show Unicode: the
// line-drawing set of the terminal for the box characters, the characters
// themselves for ASCII, '?' for the rest.
static chtype NarrowGlyph(uint8_t ch) {
  if (ch >= 32 && ch < 127) return ch;
  switch (ch) {
    case 0: return ' ';
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF9: case 0xFA: case 0x07: return ACS_BULLET;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0xFB: return 'v';
    case 0xFF: return ' ';
    default: return '?';
  }
}

static void DrawCell(int row, int column, Cell cell) {
  CellLook look = LookOfAttribute(cell.attr, depth);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.blink) attrs |= A_BLINK;
  if (look.reverse) attrs |= A_REVERSE;
  if (utf8) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    cchar_t glyph;
    setcchar(&glyph, text, attrs, static_cast<short>(look.pair), nullptr);
    mvadd_wch(row, column, &glyph);
  } else {
    mvaddch(row, column, NarrowGlyph(cell.ch) | attrs | COLOR_PAIR(look.pair));
  }
}

static void DrawNotice() {
  erase();
  char text[128];
  SmallTerminalNotice(COLS, LINES, text, sizeof text);
  // One line if it fits, else broken after the semicolon, and at blanks
  // where even that is too wide.
  const char* lines[16];
  int lengths[16];
  int count = 0;
  char* semicolon = std::strchr(text, ';');
  const char* parts[2] = {text, nullptr};
  if (static_cast<int>(std::strlen(text)) > COLS && semicolon) {
    semicolon[1] = 0;
    parts[1] = semicolon + 2;
  }
  for (const char* at : parts) {
    while (at && *at && count < 16) {
      int length = static_cast<int>(std::strlen(at));
      if (length > COLS) {
        length = COLS;
        while (length > 0 && at[length] != ' ') length--;
        if (length == 0) length = COLS;
      }
      lines[count] = at;
      lengths[count++] = length;
      at += length;
      while (*at == ' ') at++;
    }
  }
  int top = (LINES - count) / 2;
  for (int i = 0; i < count; i++) {
    int column = lengths[i] < COLS ? (COLS - lengths[i]) / 2 : 0;
    mvaddnstr(top + i < 0 ? 0 : top + i, column, lines[i], lengths[i]);
  }
}

// --- The drawer ---------------------------------------------------------------

static void DrawPicture(const Picture& picture) {
  if (picture.resized) {
    if (picture.rows != LINES || picture.columns != COLS) resizeterm(picture.rows, picture.columns);
    clearok(curscr, TRUE);
    drawnValid = false;
    noticeShown = false;
  }
  CursorLook wantCursor = picture.cursor;
  if (COLS < ScreenColumns || LINES < ScreenRows) {
    if (!noticeShown) DrawNotice();
    noticeShown = true;
    drawnValid = false;
    wantCursor = {0, 0};
  } else {
    if (!drawnValid) erase();
    for (int row = 0; row < ScreenRows; row++)
      for (int column = 0; column < ScreenColumns; column++) {
        Cell cell = picture.grid[row][column];
        if (drawnValid && drawn[row][column] == cell) continue;
        DrawCell(row, column, cell);
        drawn[row][column] = cell;
      }
    drawnValid = true;
    noticeShown = false;
    int cursorColumn = picture.cursorColumn, cursorRow = picture.cursorRow;
    if (cursorColumn < 0) cursorColumn = 0;
    if (cursorColumn >= ScreenColumns) cursorColumn = ScreenColumns - 1;
    if (cursorRow < 0) cursorRow = 0;
    if (cursorRow >= ScreenRows) cursorRow = ScreenRows - 1;
    move(cursorRow, cursorColumn);
  }
  bool cursorChanged = !(wantCursor == shownCursor);
  if (wantCursor.visibility != shownCursor.visibility) {
    // Some terminal descriptions (tmux's, screen's) make "very visible" a
    // change of shape only, which does not show a hidden cursor.
    if (wantCursor.visibility == 2) curs_set(1);
    curs_set(wantCursor.visibility);
  }
  if (picture.bell) beep();
  refresh();
  // Sequences curses does not know, after its own output (which may have
  // changed the blinking with the visibility).
  if (cursorStyles && cursorChanged && wantCursor.visibility != 0) {
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d q", wantCursor.style);
    WriteAll(sequence);
  }
  shownCursor = wantCursor;
  if (picture.mouse != mouseReporting) {
    WriteAll(picture.mouse ? mouseOnSequence : mouseOffSequence);
    mouseReporting = picture.mouse;
  }
  if (!altEscapes) {
    altSaved.store(true);
    WriteAll(altOnSequence);
    altEscapes = true;
  }
}

// The terminal back in the mode it was found in: mouse reporting off, its
// own Alt setting, the cursor shown in its own style, the normal screen.
static void LeaveTerminal() {
  if (mouseReporting) WriteAll(mouseOffSequence);
  mouseReporting = false;
  if (altEscapes) WriteAll(altRestoreSequence);
  altEscapes = false;
  curs_set(1);
  endwin();
  if (cursorStyles) WriteAll("\x1b[0 q");
  shownCursor = {-1, -1};
}

static void DrawerLoop() {
  static Picture picture;  // the latest taken
  bool taken = true, havePicture = false;
  std::unique_lock<std::mutex> hold(drawMutex);
  for (;;) {
    drawWake.wait(hold, [&] { return pictureWaiting || wantQuit || wantTaken != taken || (wantRedraw && taken); });
    bool quit = wantQuit, take = wantTaken && !wantQuit, redraw = wantRedraw, fresh = pictureWaiting;
    uint64_t serving = requested;
    if (fresh) {
      picture = waiting;
      waiting.bell = false;
      waiting.resized = false;
      pictureWaiting = false;
      havePicture = true;
    }
    if (take) wantRedraw = false;
    hold.unlock();
    if (!take && taken) LeaveTerminal();
    if (take && (!taken || redraw)) {
      // Back from a stop, or asked to: whatever the terminal showed
      // meanwhile is drawn over.
      clearok(curscr, TRUE);
      drawnValid = false;
      noticeShown = false;
    }
    taken = take;
    if (take && havePicture && (fresh || redraw || !drawnValid)) {
      DrawPicture(picture);
      FirstScreenShown();
    }
    picture.bell = false;
    picture.resized = false;
    hold.lock();
    served = serving;
    drawDone.notify_all();
    if (quit) return;
  }
}

// Asks the drawer for what change set up and waits for it at most wait;
// true when it is done. change runs under drawMutex.
template <typename Change>
static bool AskDrawer(Change change, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(drawMutex);
  change();
  uint64_t request = ++requested;
  drawWake.notify_one();
  return drawDone.wait_for(hold, wait, [&] { return served >= request; });
}

// --- The foreground's side ---------------------------------------------------

void TerminalFlush() {
  if (!started || !drawerRunning) return;
  UpdateSize();
  bool changed = TakeScreenChanged();
  bool wantMouse = mouseCapable && MouseReportingWanted();
  static bool sentMouse = false;
  if (!resizedSinceFlush && !changed && wantMouse == sentMouse && !flushWanted) return;
  {
    std::lock_guard<std::mutex> hold(drawMutex);
    std::memcpy(waiting.grid, screen, sizeof waiting.grid);
    waiting.cursorColumn = console.cursorColumn;
    waiting.cursorRow = console.cursorRow;
    waiting.cursor = LookOfCursor(cursorStart, cursorEnd);
    waiting.bell = waiting.bell || bellPending;
    waiting.mouse = wantMouse;
    waiting.columns = columnsNow;
    waiting.rows = rowsNow;
    waiting.resized = waiting.resized || resizedSinceFlush;
    pictureWaiting = true;
    ++requested;
  }
  drawWake.notify_one();
  bellPending = false;
  sentMouse = wantMouse;
  resizedSinceFlush = false;
  flushWanted = false;
}

// The drawer did not finish in time: the terminal takes no output. The
// modes come back at once (they need no output); the reset sequences go as
// far as the terminal takes them; and from here on what is written to the
// terminal (the sign-off, stderr) goes to a description of its own that
// never waits, so the ending is not held up.
static void GiveBackStalledTerminal() {
  if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  WriteResetsWithoutWaiting();
  int quiet = outputNow >= 0 ? outputNow : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet < 0) return;
  struct stat out, err;
  bool stderrIsTerminal = fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
                          S_ISCHR(err.st_mode) && err.st_rdev == out.st_rdev;
  fflush(stderr);
  if (stderrIsTerminal) dup2(quiet, STDERR_FILENO);
  dup2(quiet, STDOUT_FILENO);
}

void TerminalStop() {
  if (!started) return;
  started = false;
  if (!drawerRunning) {
    // Stopped before the drawer began (a fatal error at the start).
    LeaveTerminal();
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  } else {
    drawerRunning = false;
    if (AskDrawer([] { wantQuit = true; }, GiveBackWait)) {
      drawer.join();
      if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    } else {
      // It may wait in its write until the process ends.
      drawer.detach();
      GiveBackStalledTerminal();
    }
  }
  sigaction(SIGWINCH, &previousWinch, nullptr);
}

// The stop waits a bounded time for the terminal; the modes come back in
// any case, and the drawer gives the screen back once the terminal takes
// output, unless the process has gone on meanwhile.
void TerminalSuspend() {
  if (!started || !drawerRunning) return;
  AskDrawer([] { wantTaken = false; }, GiveBackWait);
  if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

void TerminalResume() {
  if (!started || !drawerRunning) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &programModes);
  sizeStale.store(true);
  flushWanted = true;
  AskDrawer(
      [] {
        wantTaken = true;
        wantRedraw = true;
      },
      std::chrono::milliseconds(0));
}

bool TerminalInForeground() {
  pid_t owner = tcgetpgrp(STDIN_FILENO);
  return owner < 0 || owner == getpgrp();
}

void TerminalEmergencyRestore() {
  if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  WriteResetsWithoutWaiting();
}

void TerminalPlainWrite(const char* bytes, int count) { WriteAll(bytes, static_cast<size_t>(count)); }

}  // namespace platform
