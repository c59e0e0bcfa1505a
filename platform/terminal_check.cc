// Whether the terminal can be drawn on, decided from its description alone
// before the start opens or makes anything.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/internal.h"
#include "platform/names.h"

// Last: term.h defines a macro for every capability's name.
#include <curses.h>
#include <term.h>

namespace platform {

bool TerminalUsable(std::string& reason) {
  const char* name = std::getenv("TERM");
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    reason = "cannot use this terminal (TERM is " + (name ? "'" + ShownName(name) + "', unknown" : std::string("unset")) + ")";
    return false;
  }
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool placesCursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1) && cup[0] != 0;
  del_curterm(cur_term);
  if (!placesCursor) {
    reason = "this terminal cannot place the cursor (TERM is '" + ShownName(name ? name : "") + "')";
    return false;
  }
  return true;
}

}  // namespace platform
