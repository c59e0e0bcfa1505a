// The ports listing. TONEKEY_SYSROOT names a directory that stands for "/"
// while reading (a faked tree, for tests).
#include "station/ports_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/names.h"
#include "platform/platform.h"
#include "platform/serial_devices.h"
#include "station/command_line.h"

// Prints the serial devices first and the sound sources after them, as text a user can copy to the
// command line. PortsMain turns away arguments, prints and flushes PortsListing, and only then
// asks the sound systems. ListSoundSources gathers and SoundSourcesListing formats, so the text
// can also be made from lists filled in by hand. Names and reasons from the system pass through
// Shown before they are printed. The limit here keeps a sound server that never answers from
// holding the command.
constexpr int PulseTimeoutMilliseconds = 2000;

static const char portsUsage[] =
    "Usage: tonekey ports\n"
    "Lists the serial devices to name on the command line: each /dev/serial/by-id link\n"
    "(a name that stays the same whichever USB socket the adapter is in) with its device,\n"
    "and each ttyUSB and ttyACM device with its driver and, for USB serial converters,\n"
    "the latency timer. Then the capture sources an audio port can receive from:\n"
    "PulseAudio's sources (monitors marked) and ALSA's capture devices, each as the\n"
    "audio:device= text that names it. Reads sysfs and asks the sound systems for\n"
    "their lists; no device and no stream is opened.\n";

// Timers above this get the advice, so 1 passes and 2 does not. The messages spell out "1 ms" and
// "echo 1" themselves and have to change along with it.
constexpr int WantedLatency = 1;

// Names come from the system as they are: a link, a driver or a sound
// card may be called anything, escape sequences included.
static std::string Shown(const std::string& name) { return platform::ShownName(name); }

std::string PortsListing(const std::string& root) {
  std::vector<platform::SerialDeviceEntry> devices;
  std::vector<platform::SerialDeviceLink> links;
  platform::ListSerialDevices(root, devices, links);
  std::string out;
  // Both lists must be empty: a link without a listed device is still printed.
  if (devices.empty() && links.empty())
    return "No USB serial devices (no ttyUSB* or ttyACM* in /sys/class/tty, nothing in /dev/serial/by-id).\n";
  for (const auto& link : links) out += Shown(link.link) + " -> " + Shown(link.device) + "\n";
  // Remembers that some adapter was slow, so the explanation comes once at the end however many
  // there are.
  bool slow = false;
  for (const auto& device : devices) {
    out += Shown(device.device) + ": driver " + (device.driver.empty() ? "unknown" : Shown(device.driver));
    // A negative value means no timer was found, and the line then ends after the driver. A value
    // of 16 prints the timer with the advice, 1 the timer alone.
    if (device.latencyMilliseconds >= 0) {
      out += ", latency_timer " + std::to_string(device.latencyMilliseconds) + " ms";
      if (device.latencyMilliseconds > WantedLatency) {
        slow = true;
        out += " (receiving needs 1 ms: echo 1 | sudo tee " + Shown(device.latencyPath) + ")";
      }
    }
    out += "\n";
  }
  if (slow)
    out += "A USB serial converter reports its status lines only every latency_timer ms;\n"
           "the setting lasts until the adapter is plugged in again (see tonekey(1) for a udev rule).\n";
  return out;
}

SoundSources ListSoundSources() {
  SoundSources sources;
  // Success and reason are stored per system, so a failure of PulseAudio does not keep ALSA from
  // being asked.
  sources.pulseListed = platform::ListPulseSources(sources.pulse, PulseTimeoutMilliseconds, sources.pulseError);
  sources.alsaListed = platform::ListAlsaCaptureDevices(sources.alsa, sources.alsaError);
  return sources;
}

namespace {

// One source: the port's name that takes it, then what it is.
std::string SourceLine(const std::string& option, const platform::CaptureSource& source) {
  std::string line = "  ";
  // An empty option means the name cannot be written after audio:device=, so the bare name is
  // shown with the reason.
  if (option.empty())
    line += Shown(source.name) + "  " + Shown(source.description) + " (its name holds a comma, which audio:device= cannot take)";
  else
    line += "audio:device=" + Shown(option) + (source.description.empty() ? "" : "  " + Shown(source.description));
  if (source.monitor)
    line += source.monitorOf.empty() ? " [monitor: hears what is played to its sink]"
                                     : " [monitor: hears what is played to " + Shown(source.monitorOf) + "]";
  if (source.isDefault) line += " [default: audio alone]";
  return line + "\n";
}

}  // namespace

std::string SoundSourcesListing(const SoundSources& sources) {
  std::string out;
  // The flag is tested before the list, because an empty list alone could not tell a failed query
  // from a system without sources.
  if (!sources.pulseListed) {
    out += "PulseAudio: " + Shown(sources.pulseError) + "\n";
  } else if (sources.pulse.empty()) {
    out += "PulseAudio: the sound server has no capture sources\n";
  } else {
    out += "PulseAudio capture sources:\n";
    // A PulseAudio name with a comma is passed on as an empty option, which makes SourceLine print
    // the explanation.
    for (const auto& source : sources.pulse)
      out += SourceLine(source.name.find(',') == std::string::npos ? source.name : "", source);
  }
  if (!sources.alsaListed) {
    out += "ALSA: " + Shown(sources.alsaError) + "\n";
  } else if (sources.alsa.empty()) {
    out += "ALSA: no capture devices\n";
  } else {
    out += "ALSA capture devices (used when PulseAudio cannot open the name):\n";
    // ALSA names often hold commas, so they are rewritten where possible: hw:CARD=Device,DEV=0
    // becomes hw:{CARD=Device DEV=0}. A name such as hw:PCH,0 yields an empty option.
    for (const auto& device : sources.alsa) out += SourceLine(platform::AlsaDeviceOption(device.name), device);
  }
  return out;
}

// Reading starts at index 2, past the program and "ports". The first argument decides: help prints
// the usage and returns 0, anything else returns 2. A sound system that gives no list is reported
// in the text and does not change the status.
int PortsMain(int argc, char** argv) {
  Arguments args(argc, argv, 2);
  if (args.Next()) {
    if (args.IsHelp()) {
      PutStandardOutput(portsUsage);
      return 0;
    }
    std::fprintf(stderr, "tonekey ports: takes no arguments ('%s')\n%s", args.Current(), portsUsage);
    return 2;
  }
  const char* root = std::getenv("TONEKEY_SYSROOT");
  // An empty variable counts as unset. The root applies to the serial listing alone; the sound
  // systems are asked as usual.
  std::string listing = PortsListing(root && *root ? root : "/");
  PutStandardOutput(listing);
  // Said before the sound systems are asked, which may take a while; when
  // it could not be written, they are not asked.
  if (!FlushStandardOutput()) return 0;
  PutStandardOutput(SoundSourcesListing(ListSoundSources()));
  return 0;
}
