// Shared libraries loaded at run time, through dlopen.
#include "platform/library_loader.h"

#include <dlfcn.h>

#include <vector>

namespace platform {

bool LoadLibrary(const char* soname, std::initializer_list<WantedFunction> wanted, std::string& error) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror names the file that failed, which may be a dependency; the
    // library's own name is said once.
    std::string reason = dlerror();
    std::string prefix = std::string(soname) + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    error = "cannot load " + std::string(soname) + " (" + reason + ")";
    return false;
  }
  std::vector<void*> addresses;
  addresses.reserve(wanted.size());
  for (const WantedFunction& function : wanted) {
    void* address = dlsym(library, function.name);
    if (!address) {
      dlclose(library);
      error = std::string(soname) + " lacks " + function.name;
      return false;
    }
    addresses.push_back(address);
  }
  size_t i = 0;
  for (const WantedFunction& function : wanted) function.store(function.slot, addresses[i++]);
  return true;
}

}  // namespace platform
