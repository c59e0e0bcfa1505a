// The serial devices of the system, read from sysfs (/sys/class/tty) and
// the links in /dev/serial/by-id, never from the devices themselves:
// opening a serial device raises its DTR.
#include "platform/serial_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

static std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

static std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return "";
  target[n] = 0;
  return target;
}

static std::string LastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first bytes of a sysfs attribute, when path is a plain file. What
// stands there in a faked or damaged tree (a FIFO, a device) is neither
// waited on nor read: it is checked before the open, opened without
// blocking and without becoming a controlling terminal, and checked again
// on the descriptor.
static bool ReadAttribute(const std::string& path, std::string& text) {
  text.clear();
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[64];
  ssize_t n = -1;
  if (plain) {
    do n = read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
  }
  close(fd);
  if (n < 0) return false;
  text.assign(buffer, static_cast<size_t>(n));
  return true;
}

// The whole number a sysfs attribute holds ("16\n"); -1 when there is none.
static int AttributeNumber(const std::string& path) {
  std::string text;
  if (!ReadAttribute(path, text)) return -1;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(start, &end, 10);
  if (end == start || errno != 0 || value < 0 || value > INT_MAX) return -1;
  return static_cast<int>(value);
}

// "/dev/serial/by-id" joined with a link's relative target, ".." and "."
// taken away: where the link points on the real system.
static std::string Join(const std::string& directory, const std::string& target) {
  std::vector<std::string> parts;
  std::string whole = target.empty() || target[0] != '/' ? directory + "/" + target : target;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t slash = whole.find('/', start);
    if (slash == std::string::npos) slash = whole.size();
    std::string part = whole.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// ttyACM before ttyUSB, then by number.
static bool DeviceOrder(const std::string& a, const std::string& b) {
  size_t digitsA = a.find_first_of("0123456789"), digitsB = b.find_first_of("0123456789");
  std::string kindA = a.substr(0, digitsA), kindB = b.substr(0, digitsB);
  if (kindA != kindB) return kindA < kindB;
  long numberA = digitsA == std::string::npos ? -1 : std::strtol(a.c_str() + digitsA, nullptr, 10);
  long numberB = digitsB == std::string::npos ? -1 : std::strtol(b.c_str() + digitsB, nullptr, 10);
  return numberA != numberB ? numberA < numberB : a < b;
}

void ListSerialDevices(const std::string& root, std::vector<SerialDeviceEntry>& devices,
                       std::vector<SerialDeviceLink>& links) {
  devices.clear();
  links.clear();
  std::string base = root == "/" ? "" : root;
  std::string classDirectory = base + "/sys/class/tty";
  std::vector<std::string> names;
  for (const std::string& name : Entries(classDirectory))
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) names.push_back(name);
  std::sort(names.begin(), names.end(), DeviceOrder);
  for (const std::string& name : names) {
    std::string device = classDirectory + "/" + name + "/device";
    SerialDeviceEntry entry{"/dev/" + name, LastPart(LinkTarget(device + "/driver")), -1, ""};
    int milliseconds = AttributeNumber(device + "/latency_timer");
    if (milliseconds >= 0) {
      entry.latencyMilliseconds = milliseconds;
      entry.latencyPath = "/sys/bus/usb-serial/devices/" + name + "/latency_timer";
    }
    devices.push_back(entry);
  }
  const std::string byId = "/dev/serial/by-id";
  std::vector<std::string> linkNames = Entries(base + byId);
  std::sort(linkNames.begin(), linkNames.end());
  for (const std::string& name : linkNames) {
    std::string target = LinkTarget(base + byId + "/" + name);
    if (!target.empty()) links.push_back({byId + "/" + name, Join(byId, target)});
  }
}

}  // namespace platform
