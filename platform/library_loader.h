// Shared libraries loaded at run time, by the code that needs them, so that
// the start and the commands that do without them never map them: a
// library and a table of the functions wanted from it, filled once.
//
// A library that is missing, cannot be loaded (not a library, built for
// another machine, a dependency missing) or lacks one of the wanted
// functions counts as missing, with a reason that names it.
#pragma once

#include <initializer_list>
#include <string>

namespace platform {

// A function wanted from a library: its name, and the function pointer
// that takes its address.
struct WantedFunction {
  const char* name;
  void* slot;
  void (*store)(void* slot, void* address);
};

template <typename Function>
WantedFunction Want(const char* name, Function*& slot) {
  return {name, &slot, [](void* to, void* address) { *static_cast<Function**>(to) = reinterpret_cast<Function*>(address); }};
}

// Loads the library soname (a bare name is looked for as the dynamic linker
// looks for any library; a name with a slash is a path) with everything
// resolved now, and stores each wanted function's address. Returns false,
// having stored nothing and unloaded what it loaded, with error as
// "cannot load NAME (reason)" or "NAME lacks FUNCTION". A library loaded
// stays for the program's life. Takes the dynamic linker's lock: never on
// the tick.
bool LoadLibrary(const char* soname, std::initializer_list<WantedFunction> wanted, std::string& error);

}  // namespace platform
