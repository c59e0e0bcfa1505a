// The sound libraries the sidetone and the audio ports use, PulseAudio's
// simple API and ALSA, loaded at the first use (library_loader.h): the
// functions of each, as a table filled once. The types and constants are
// the libraries' own headers'.
#pragma once

#include <alsa/asoundlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <string>

namespace platform {

struct PulseLibrary {
  decltype(&pa_simple_new) simpleNew;
  decltype(&pa_simple_free) simpleFree;
  decltype(&pa_simple_write) simpleWrite;
  decltype(&pa_simple_read) simpleRead;
  decltype(&pa_simple_get_latency) simpleGetLatency;
  decltype(&pa_strerror) strError;
  decltype(&pa_usec_to_bytes) usecToBytes;
};

struct AlsaLibrary {
  decltype(&snd_pcm_open) pcmOpen;
  decltype(&snd_pcm_set_params) pcmSetParams;
  decltype(&snd_pcm_writei) pcmWritei;
  decltype(&snd_pcm_readi) pcmReadi;
  decltype(&snd_pcm_delay) pcmDelay;
  decltype(&snd_pcm_recover) pcmRecover;
  decltype(&snd_pcm_drop) pcmDrop;
  decltype(&snd_pcm_close) pcmClose;
  decltype(&snd_strerror) strError;
  decltype(&snd_lib_error_set_handler) libErrorSetHandler;
};

// The library's table, loaded at the first call from any thread; null when
// it cannot be loaded, with error saying why (the same at every call).
const PulseLibrary* Pulse(std::string& error);
const AlsaLibrary* Alsa(std::string& error);

}  // namespace platform
