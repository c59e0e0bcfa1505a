// Drawing the screen grid on the user's terminal with ncursesw.
// (Minimal first form: the whole grid is drawn on every flush.)
#include <curses.h>
#include <locale.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/internal.h"

namespace platform {

static bool started = false;

void TerminalStart() {
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  nonl();
  start_color();
  curs_set(0);
  started = true;
}

void TerminalFlush() {
  if (!started || !TakeScreenChanged()) return;
  for (int row = 0; row < ScreenRows; row++)
    for (int column = 0; column < ScreenColumns; column++) {
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(screen[row][column].ch)), 0};
      cchar_t cell;
      setcchar(&cell, text, A_NORMAL, 0, nullptr);
      mvadd_wch(row, column, &cell);
    }
  move(console.cursorRow, console.cursorColumn);
  refresh();
}

void TerminalResized() {}

void TerminalStop() {
  if (!started) return;
  curs_set(1);
  endwin();
  started = false;
}

void TerminalEmergencyRestore() {}

void TerminalPlainWrite(const char* bytes, int count) {
  ssize_t ignored = write(STDOUT_FILENO, bytes, static_cast<size_t>(count));
  (void)ignored;
}

}  // namespace platform
