// Reading and applying the station's command-line options.
#include "station/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/start_values.h"
#include "core/station_state.h"
#include "logbook/rig.h"
#include "logbook/transcript.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "station/command_line.h"

namespace {

// Turns the station's command line into a filled-in StationOptions, then applies it to the
// program's shared state. ParseStationOptions comes first: it takes the options it knows out of
// argv and leaves the rest for the caller. ChooseStartPorts then matches the --rx and --tx text it
// stored against the device list, where the position in the list gives the COM number.
// ApplyKeyingOptions copies the keying values into the global station, and the last two functions
// deal with rigctld and the transcript. The parsing and checking steps return false with a reason
// in error; only opening the transcript reports its own failure and goes on.
bool AllDigits(const std::string& text) {
  // Without this an empty argument after --cwdaemon would pass as a port number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "HOST" alone, or "[IPV6]": rigctld's own port is meant.
std::string WithRigctldPort(const std::string& value) {
  // A bare IPv6 address such as ::1 has colons but no bracket, so it is returned unchanged; [::1]
  // ends in its bracket and gets the port, while [::1]:99 keeps its own.
  bool bracketed = !value.empty() && value[0] == '[';
  if ((!bracketed && value.find(':') == std::string::npos) || (bracketed && value.back() == ']'))
    return value + ":" + std::to_string(RigctldDefaultPort);
  return value;
}

// "COM1".."COM4" in any case: 1..4; "COM" and another number: -1;
// anything else: 0.
int ComNumber(const std::string& text) {
  // Four characters are the least that hold COM and a digit, which also keeps the index below in
  // range.
  if (text.size() < 4) return 0;
  for (int i = 0; i < 3; i++)
    if ((text[static_cast<size_t>(i)] | 0x20) != "com"[i]) return 0;
  std::string digits = text.substr(3);
  if (!AllDigits(digits)) return 0;
  // The digits are compared as text, never converted, so a very long number cannot overflow: COM3
  // gives 3, while COM0, COM12 and COM01 all give -1.
  return digits.size() == 1 && digits[0] >= '1' && digits[0] <= '4' ? digits[0] - '0' : -1;
}

// Returns the bit, 4 to 7, whose entry in lineNames matches text in any case. As no line has bit
// 0, 0 is free to mean no match.
uint8_t LineBit(const std::string& text) {
  for (uint8_t bit = 4; bit <= 7; bit++) {
    std::string name = lineNames[bit];
    // Equal lengths are needed before the loop below may index text by the name's positions.
    if (text.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); i++)
      if ((text[i] & ~0x20) != name[i]) same = false;
    if (same) return bit;
  }
  return 0;
}

// "COM1 is /dev/ttyUSB0, COM2 is sim", or that none is named.
std::string DeviceList(const std::vector<std::string>& devices) {
  if (devices.empty()) return "no device is named";
  std::string list;
  for (size_t i = 0; i < devices.size(); i++)
    list += (i ? ", COM" : "COM") + std::to_string(i + 1) + " is " + platform::ShownName(devices[i]);
  return list;
}

// The COMn text names (1..4), or 0 with the reason in error.
int FindPort(const std::string& option, const std::string& text, const std::vector<std::string>& devices,
             std::string& error) {
  std::string shown = option + " " + platform::ShownName(text);
  int com = ComNumber(text);
  if (com < 0) {
    error = shown + ": the ports are COM1..COM4";
    return 0;
  }
  // COMn counts places in the device list, so with two devices COM3 is well formed but names
  // nothing.
  if (com > 0 && static_cast<size_t>(com) > devices.size()) {
    error = shown + ": there is no COM" + std::to_string(com) + " (" + DeviceList(devices) + ")";
    return 0;
  }
  if (com > 0) return com;
  int found = 0;
  std::string same;
  // Only text that is not in COMn form gets here, to be compared exactly with each device. If
  // "sim" is both first and third, same becomes "COM1 and COM3" and found goes from 1 to -1,
  // because picking either would be a guess.
  for (size_t i = 0; i < devices.size(); i++) {
    if (devices[i] != text) continue;
    same += (found ? " and COM" : "COM") + std::to_string(i + 1);
    if (!found) found = static_cast<int>(i + 1);
    else found = -1;
  }
  if (found < 0) {
    error = shown + ": " + same + " are both that device; name the port as COMn";
    return 0;
  }
  if (found == 0)
    error = shown + ": not a port: name COM1..COM4 or a device given on the command line (" + DeviceList(devices) +
            ")";
  return found;
}

// Reads none, or rts followed by comma-separated items in any order; a repeated item overrides the
// earlier one. Options are written as items are read, so a refusal can leave the earlier ones set.
bool ParsePtt(const std::string& value, StationOptions& options, std::string& error) {
  if (value == "none") {
    options.pttRts = false;
    return true;
  }
  size_t start = 0;
  size_t comma = value.find(',');
  if (value.substr(0, comma) != "rts") {
    error = "--ptt takes rts[,lead=MS,tail=MS] or none, not '" + value + "'";
    return false;
  }
  options.pttRts = true;
  // Each pass takes the text between two commas. For rts,lead=20,tail=50 the items are lead=20 and
  // then tail=50, after which comma is npos and the loop ends. A trailing comma yields an empty
  // item, which is refused.
  while (comma != std::string::npos) {
    start = comma + 1;
    comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long n = 0;
    if (item.rfind("lead=", 0) == 0 && WholeNumberIn(item.substr(5), 0, 500, n)) {
      options.pttLeadMilliseconds = static_cast<int>(n);
    } else if (item.rfind("tail=", 0) == 0 && WholeNumberIn(item.substr(5), 0, 2000, n)) {
      options.pttTailMilliseconds = static_cast<int>(n);
    } else {
      error = "--ptt: '" + item + "' is not lead=MS (0 to 500) or tail=MS (0 to 2000)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseStationOptions(int& argc, char** argv, StationOptions& options, std::string& error) {
  // Counts the arguments left in argv, starting at 1 so that the program's name stays in place.
  int kept = 1;
  bool bindGiven = false;
  Arguments args(argc, argv, 1, true);
  while (args.Next()) {
    const std::string& name = args.Name();
    bool inlineValue = args.HasInlineValue();
    std::string value = args.InlineValue();
    auto takeValue = [&]() {
      if (args.TakeValue(value)) return true;
      error = name + " needs a value";
      return false;
    };
    // The value after a blank, whatever it is; an inline one stays.
    auto takeAnyFollowing = [&]() {
      if (!inlineValue && args.Following()) value = args.TakeFollowing();
    };
    long n = 0;
    if (name == "--cwdaemon") {
      options.cwdaemon = true;
      // A port may follow after a blank; a device never is all digits.
      if (!inlineValue && args.Following() && AllDigits(args.Following())) {
        value = args.TakeFollowing();
        // From here a port given after a blank is checked exactly like an inline one, so
        // --cwdaemon 0 is refused rather than left behind in argv.
        inlineValue = true;
      }
      if (inlineValue && !WholeNumberIn(value, 1, 65535, n)) {
        error = "--cwdaemon takes a port from 1 to 65535, not '" + platform::ShownName(value) + "'";
        return false;
      }
      if (inlineValue) options.cwdaemonPort = static_cast<int>(n);
    } else if (name == "--rx" || name == "--tx") {
      std::string& target = name == "--rx" ? options.rx : options.tx;
      // An empty target means the option has not been seen yet. That holds because an empty value
      // is refused below.
      if (!target.empty()) {
        error = name + " is given twice";
        return false;
      }
      takeAnyFollowing();
      if (value.empty()) {
        error = name == "--rx" ? "--rx needs a port: --rx PORT[:LINE]" : "--tx needs a port: --tx PORT";
        return false;
      }
      target = value;
    } else if (name == "--cwdaemon-bind") {
      if (!takeValue()) return false;
      options.cwdaemonBind = value;
      // Only noted here, since --cwdaemon may still follow; the pair is checked after the loop.
      bindGiven = true;
    } else if (name == "--ptt") {
      if (!takeValue() || !ParsePtt(value, options, error)) return false;
    } else if (name == "--key") {
      if (!takeValue()) return false;
      if (value != "dtr" && value != "rts") {
        error = "--key takes dtr or rts, not '" + value + "'";
        return false;
      }
      options.keyRts = value == "rts";
    } else if (name == "--max-key-down") {
      if (!takeValue()) return false;
      if (!NumberIn(value, 0.5, 60, options.maxKeyDownSeconds)) {
        error = "--max-key-down takes seconds from 0.5 to 60, not '" + value + "'";
        return false;
      }
    } else if (name == "--transcript" || name == "--rigctld") {
      bool transcript = name == "--transcript";
      std::string& target = transcript ? options.transcript : options.rigctld;
      const char* what = transcript ? "FILE" : "HOST[:PORT]";
      if (!target.empty()) {
        error = name + " is given twice";
        return false;
      }
      takeAnyFollowing();
      if (value.empty()) {
        error = name + " needs a " + what + ": " + name + " " + what;
        return false;
      }
      target = value;
    } else if (name == "--call" || name == "--name" || name == "--grid" || name == "--power" || name == "--wpm") {
      if (!takeValue()) return false;
      std::string key = name.substr(2);
      StationSettings& settings = options.settings;
      // The last branch stands for --wpm without testing for it, so a setting added to the
      // condition above needs its own branch here too.
      bool given = key == "call" ? settings.call.has_value()
                   : key == "name" ? settings.name.has_value()
                   : key == "grid" ? settings.grid.has_value()
                   : key == "power" ? settings.power.has_value()
                                    : settings.wpm.has_value();
      if (given) {
        error = name + " is given twice";
        return false;
      }
      std::string reason;
      if (!TakeSetting(key, value, settings, reason)) {
        error = name + ": " + reason;
        return false;
      }
    } else {
      // Anything not recognised is moved down in its original order instead of being refused,
      // which leaves devices and other options to the caller.
      argv[kept++] = args.Current();
    }
  }
  argc = kept;
  // Keeps the C rule that argv[argc] is null now that the list may be shorter.
  argv[argc] = nullptr;
  // Tested once all options are read, so the order of --key and --ptt does not matter.
  if (options.keyRts && options.pttRts) {
    error = "with --key rts the key line is RTS, so PTT can only be none";
    return false;
  }
  if (bindGiven && !options.cwdaemon) {
    error = "--cwdaemon-bind needs --cwdaemon";
    return false;
  }
  return true;
}

// Sets rxPort, rxLine and txPort from the stored text; an option that was not given leaves its
// fields untouched.
bool ChooseStartPorts(StationOptions& options, const std::vector<std::string>& devices, std::string& error) {
  if (!options.rx.empty()) {
    // The whole text is a port when it is a device given as it stands;
    // else a line may follow the last colon.
    std::string port = options.rx;
    size_t colon = port.rfind(':');
    bool whole = false;
    for (const std::string& device : devices) whole = whole || device == port;
    // COM2:dsr splits into port COM2 and line dsr, but a device whose own name contains a colon is
    // not split.
    if (!whole && colon != std::string::npos) {
      std::string line = port.substr(colon + 1);
      port.resize(colon);
      options.rxLine = LineBit(line);
      // A short word after the colon was meant as a line; anything else
      // leaves the whole text to be a port's name.
      bool word = line.size() <= 3;
      for (char c : line) word = word && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      std::string ignored;
      // COM1:XYZ gets the message about lines because COM1 exists and XYZ is a short word. The
      // trial lookup writes to ignored so that its reason does not end up in error.
      if (options.rxLine == 0 && word && FindPort("--rx", port, devices, ignored) != 0) {
        error = "--rx " + platform::ShownName(options.rx) + ": the line is CTS, DSR, RI or DCD, not '" +
                platform::ShownName(line) + "'";
        return false;
      }
      // No line was recognised, so the colon belongs to the name, and the lookup and its message
      // use the full text.
      if (options.rxLine == 0) port = options.rx;
    }
    options.rxPort = FindPort("--rx", port, devices, error);
    if (options.rxPort == 0) return false;
  }
  if (!options.tx.empty()) {
    options.txPort = FindPort("--tx", options.tx, devices, error);
    if (options.txPort == 0) {
      size_t colon = options.tx.rfind(':');
      std::string ignored;
      // If the text would have been a valid port without its line, this replaces FindPort's
      // general reason with a more precise one.
      if (colon != std::string::npos && LineBit(options.tx.substr(colon + 1)) != 0 &&
          FindPort("--tx", options.tx.substr(0, colon), devices, ignored) != 0)
        error = "--tx " + platform::ShownName(options.tx) + ": --tx takes a port alone (the receive line goes with --rx PORT:LINE)";
      return false;
    }
  }
  return true;
}

void ApplyKeyingOptions(const StationOptions& options) {
  // The two values are masks, 2 for RTS and 1 for DTR.
  station.keyLineBits = options.keyRts ? 2 : 1;
  station.pttOnRts = options.pttRts;
  // ParsePtt limits lead to 500 ms and tail to 2000 ms. At about 3.66 ms a tick the longer is some
  // 546 ticks, well within 16 bits.
  station.pttLeadTicks = static_cast<uint16_t>(TicksForMilliseconds(options.pttLeadMilliseconds));
  station.pttTailTicks = static_cast<uint16_t>(TicksForMilliseconds(options.pttTailMilliseconds));
  station.maxKeyDownTicks = TicksForMilliseconds(options.maxKeyDownSeconds * 1000);
}

bool CheckLogbookOptions(const StationOptions& options, std::string& error) {
  if (!options.rigctld.empty()) {
    NetworkAddress address;
    std::string reason;
    if (!ResolveNetworkAddress(WithRigctldPort(options.rigctld), address, reason)) {
      error = "--rigctld: " + reason;
      return false;
    }
    // Takes effect at once, so the address stays in use even if the transcript check below fails.
    UseRigctld(address);
  }
  if (!options.transcript.empty() && !CheckTranscript(options.transcript, error)) return false;
  return true;
}

// A transcript that cannot be opened costs only the transcript: the reason goes to stderr and the
// caller is not told.
void OpenStationTranscript(const StationOptions& options) {
  std::string error;
  if (!options.transcript.empty() && !OpenTranscript(options.transcript, error))
    std::fprintf(stderr, "tonekey: %s; no transcript was kept\n", error.c_str());
}
