// The floor for the station's start-up and memory: a program linked against
// ncursesw alone that fills one 80x25 screen in colour with a titled box
// (the title the station's help popup has), then waits for 'q' and ends.
// bench/station_idle runs it in the same pseudo-terminal as the station.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  curs_set(0);
  if (has_colors()) {
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_BLACK, COLOR_CYAN);
    bkgd(COLOR_PAIR(1));
  }
  for (int y = 0; y < LINES; y++)
    for (int x = 0; x < COLS; x++) mvaddch(y, x, ' ');
  mvaddstr(0, 2, "first screen floor");
  WINDOW* box = newwin(12, 50, 6, 15);
  wbkgd(box, COLOR_PAIR(2));
  ::box(box, 0, 0);
  mvwaddstr(box, 0, 18, " *** HELP *** ");
  mvwaddstr(box, 5, 4, "press q to end");
  wnoutrefresh(stdscr);
  wnoutrefresh(box);
  doupdate();
  while (getch() != 'q') {
  }
  delwin(box);
  endwin();
  return 0;
}
