// Listing the capture sources: PulseAudio's main loop run by hand with a
// deadline, and ALSA's device name hints.
#include "platform/audio_sources.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/sound_libraries.h"

namespace platform {

namespace {

// Set as ALSA's error handler by ListAlsaCaptureDevices: alsa-lib otherwise prints its errors to
// stderr, and here they are dropped.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The monotonic clock, so that setting the system's time neither shortens nor stretches a wait
// measured with it.
int64_t NowMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// What the callbacks fill while the loop runs.
struct PulseListing {
  // The caller's own vector: entries land in it as they arrive, so a listing that fails midway has
  // to clear it.
  std::vector<CaptureSource>* sources = nullptr;
  std::string defaultSource;
  // The two replies are tracked apart, and the wait ends only when both are in.
  bool serverDone = false, sourcesDone = false, failed = false;
};

void ServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* listing = static_cast<PulseListing*>(data);
  if (info && info->default_source_name) listing->defaultSource = info->default_source_name;
  listing->serverDone = true;
}

// PulseAudio calls this once for each source with last at 0, then once more without a source: last
// is positive at the end of the list and negative on an error.
void SourceInfo(pa_context*, const pa_source_info* info, int last, void* data) {
  auto* listing = static_cast<PulseListing*>(data);
  if (last != 0) {
    listing->sourcesDone = true;
    listing->failed = last < 0;
    return;
  }
  if (!info || !info->name) return;
  CaptureSource source;
  source.name = info->name;
  source.description = info->description ? info->description : "";
  source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  if (source.monitor && info->monitor_of_sink_name) source.monitorOf = info->monitor_of_sink_name;
  listing->sources->push_back(source);
}

}  // namespace

// Connects, asks for the server's default source and its list of sources, and turns the loop by
// hand until both replies are in, something fails or the time is up. The callbacks run inside
// mainloopDispatch, on this thread, so listing needs no lock and may live on the stack.
bool ListPulseSources(std::vector<CaptureSource>& sources, int timeoutMilliseconds, std::string& error) {
  sources.clear();
  const PulseContextLibrary* pa = PulseContext(error);
  if (!pa) return false;
  pa_mainloop* loop = pa->mainloopNew();
  if (!loop) {
    error = "cannot set up PulseAudio's main loop";
    return false;
  }
  pa_context* context = pa->contextNew(pa->mainloopGetApi(loop), "tonekey ports");
  if (!context) {
    pa->mainloopFree(loop);
    error = "cannot set up a PulseAudio context";
    return false;
  }
  PulseListing listing;
  listing.sources = &sources;
  pa_operation* server = nullptr;
  pa_operation* list = nullptr;
  bool done = false;
  // No server is started for a listing: one that is not running is said so.
  if (pa->contextConnect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = std::string("no sound server (") + pa->strError(pa->contextErrno(context)) + ")";
  } else {
    const int64_t deadline = NowMicroseconds() + int64_t{timeoutMilliseconds} * 1000;
    while (true) {
      pa_context_state_t state = pa->contextGetState(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        error = std::string("no sound server (") + pa->strError(pa->contextErrno(context)) + ")";
        break;
      }
      // list stays null until the requests are sent, so later passes in the ready state do not
      // send them again.
      if (state == PA_CONTEXT_READY && !list) {
        server = pa->contextGetServerInfo(context, ServerInfo, &listing);
        list = pa->contextGetSourceInfoList(context, SourceInfo, &listing);
        if (!server || !list) {
          error = std::string("the sound server gives no list (") + pa->strError(pa->contextErrno(context)) + ")";
          break;
        }
      }
      if (listing.sourcesDone && listing.serverDone) {
        if (listing.failed)
          error = std::string("the sound server gives no list (") + pa->strError(pa->contextErrno(context)) + ")";
        done = !listing.failed;
        break;
      }
      // What is left is worked out afresh on each pass, so the timeout bounds the whole exchange
      // and not each poll.
      int64_t left = deadline - NowMicroseconds();
      if (left <= 0) {
        error = "no answer from the sound server within " + std::to_string(timeoutMilliseconds) + " ms";
        break;
      }
      if (pa->mainloopPrepare(loop, static_cast<int>(left)) < 0 || pa->mainloopPoll(loop) < 0 ||
          pa->mainloopDispatch(loop) < 0) {
        error = "PulseAudio's main loop failed";
        break;
      }
    }
  }
  // Either may be null, when the connection never became ready. The loop is freed last, since the
  // context works through its API.
  if (server) pa->operationUnref(server);
  if (list) pa->operationUnref(list);
  pa->contextDisconnect(context);
  pa->contextUnref(context);
  pa->mainloopFree(loop);
  if (!done) {
    sources.clear();
    return false;
  }
  // Marked only now, because the default's name may arrive after the sources do.
  for (CaptureSource& source : sources) source.isDefault = source.name == listing.defaultSource;
  return true;
}

bool ListAlsaCaptureDevices(std::vector<CaptureSource>& devices, std::string& error) {
  devices.clear();
  const AlsaLibrary* alsa = Alsa(error);
  if (!alsa) return false;
  // The handler is the library's own setting and stays in place after this function returns.
  alsa->libErrorSetHandler(QuietAlsa);
  void** hints = nullptr;
  int e = alsa->deviceNameHint(-1, "pcm", &hints);
  if (e < 0) {
    error = std::string("gives no list of devices (") + alsa->strError(e) + ")";
    return false;
  }
  // The array of hints ends with a null pointer.
  for (void** hint = hints; *hint; hint++) {
    char* name = alsa->deviceNameGetHint(*hint, "NAME");
    char* description = alsa->deviceNameGetHint(*hint, "DESC");
    char* direction = alsa->deviceNameGetHint(*hint, "IOID");
    // No direction means both.
    if (name && (!direction || std::strcmp(direction, "Input") == 0)) {
      CaptureSource device;
      device.name = name;
      // The description's lines (the card, then what the device is) as one.
      for (const char* c = description ? description : ""; *c; c++) {
        if (*c == '\n')
          device.description += ", ";
        else
          device.description += *c;
      }
      devices.push_back(device);
    }
    // Each string is a copy the caller must free; those that were null are harmless to free.
    std::free(name);
    std::free(description);
    std::free(direction);
  }
  alsa->deviceNameFreeHint(hints);
  return true;
}

// Rewrites a name so that it holds no comma: "hw:CARD=PCH,DEV=0" becomes "hw:{CARD=PCH DEV=0}". A
// name without a comma is returned as it is, and an empty string means that the name cannot be
// rewritten.
std::string AlsaDeviceOption(const std::string& name) {
  if (name.find(',') == std::string::npos) return name;
  size_t colon = name.find(':');
  if (colon == std::string::npos) return "";
  std::string arguments = name.substr(colon + 1);
  // Blanks, braces and quotes would be read as syntax inside the braced form.
  if (arguments.find_first_of("{} \t'\"") != std::string::npos) return "";
  // Every argument named (KEY=VALUE): the braced form takes them in any
  // order, separated by blanks.
  std::string braced;
  // The bound includes the end so that a trailing comma is caught: "A=1," leaves start at 4, equal
  // to the size, and the empty argument found there is refused.
  for (size_t start = 0; start <= arguments.size();) {
    size_t comma = arguments.find(',', start);
    if (comma == std::string::npos) comma = arguments.size();
    std::string argument = arguments.substr(start, comma - start);
    size_t equals = argument.find('=');
    // Refuses "0" (no key named), "=0" (empty key) and "DEV=" (empty value).
    if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) return "";
    braced += (braced.empty() ? "" : " ") + argument;
    start = comma + 1;
  }
  return name.substr(0, colon) + ":{" + braced + "}";
}

}  // namespace platform
