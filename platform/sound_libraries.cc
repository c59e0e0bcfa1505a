// PulseAudio's simple API and ALSA, loaded at the first use.
#include "platform/sound_libraries.h"

#include "platform/library_loader.h"

namespace platform {

// libpulse-simple brings libpulse, where pa_strerror and pa_usec_to_bytes
// are, as its dependency; the handle finds them there.
const PulseLibrary* Pulse(std::string& error) {
  static PulseLibrary table{};
  static std::string failure;
  static const bool loaded = LoadLibrary("libpulse-simple.so.0",
                                         {Want("pa_simple_new", table.simpleNew),
                                          Want("pa_simple_free", table.simpleFree),
                                          Want("pa_simple_write", table.simpleWrite),
                                          Want("pa_simple_read", table.simpleRead),
                                          Want("pa_simple_get_latency", table.simpleGetLatency),
                                          Want("pa_strerror", table.strError),
                                          Want("pa_usec_to_bytes", table.usecToBytes)},
                                         failure);
  if (!loaded) error = failure;
  return loaded ? &table : nullptr;
}

const AlsaLibrary* Alsa(std::string& error) {
  static AlsaLibrary table{};
  static std::string failure;
  static const bool loaded = LoadLibrary("libasound.so.2",
                                         {Want("snd_pcm_open", table.pcmOpen),
                                          Want("snd_pcm_set_params", table.pcmSetParams),
                                          Want("snd_pcm_writei", table.pcmWritei),
                                          Want("snd_pcm_readi", table.pcmReadi),
                                          Want("snd_pcm_delay", table.pcmDelay),
                                          Want("snd_pcm_recover", table.pcmRecover),
                                          Want("snd_pcm_drop", table.pcmDrop),
                                          Want("snd_pcm_close", table.pcmClose),
                                          Want("snd_strerror", table.strError),
                                          Want("snd_lib_error_set_handler", table.libErrorSetHandler)},
                                         failure);
  if (!loaded) error = failure;
  return loaded ? &table : nullptr;
}

}  // namespace platform
