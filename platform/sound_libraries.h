// The sound libraries the sidetone and the audio ports use, PulseAudio's
// simple API and ALSA, PulseAudio's asynchronous API that lists the
// capture sources, and its threaded main loop and streams the sidetone
// plays on, loaded at the first use (library_loader.h): the
// functions of each, as a table filled once. The types and constants are
// the libraries' own headers'.
#pragma once

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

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

// What listing the sources takes: a main loop run by hand (so each wait is
// bounded), a context on it and the introspection of sources.
struct PulseContextLibrary {
  decltype(&pa_mainloop_new) mainloopNew;
  decltype(&pa_mainloop_free) mainloopFree;
  decltype(&pa_mainloop_get_api) mainloopGetApi;
  decltype(&pa_mainloop_prepare) mainloopPrepare;
  decltype(&pa_mainloop_poll) mainloopPoll;
  decltype(&pa_mainloop_dispatch) mainloopDispatch;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_context_connect) contextConnect;
  decltype(&pa_context_disconnect) contextDisconnect;
  decltype(&pa_context_get_state) contextGetState;
  decltype(&pa_context_errno) contextErrno;
  decltype(&pa_context_get_server_info) contextGetServerInfo;
  decltype(&pa_context_get_source_info_list) contextGetSourceInfoList;
  decltype(&pa_operation_get_state) operationGetState;
  decltype(&pa_operation_unref) operationUnref;
  decltype(&pa_strerror) strError;
};

// What the sidetone's stream takes: a threaded main loop, a context on it
// and a playback stream that can be corked.
struct PulseStreamLibrary {
  decltype(&pa_threaded_mainloop_new) mainloopNew;
  decltype(&pa_threaded_mainloop_free) mainloopFree;
  decltype(&pa_threaded_mainloop_start) mainloopStart;
  decltype(&pa_threaded_mainloop_stop) mainloopStop;
  decltype(&pa_threaded_mainloop_lock) mainloopLock;
  decltype(&pa_threaded_mainloop_unlock) mainloopUnlock;
  decltype(&pa_threaded_mainloop_wait) mainloopWait;
  decltype(&pa_threaded_mainloop_signal) mainloopSignal;
  decltype(&pa_threaded_mainloop_get_api) mainloopGetApi;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_context_connect) contextConnect;
  decltype(&pa_context_disconnect) contextDisconnect;
  decltype(&pa_context_get_state) contextGetState;
  decltype(&pa_context_set_state_callback) contextSetStateCallback;
  decltype(&pa_stream_new) streamNew;
  decltype(&pa_stream_unref) streamUnref;
  decltype(&pa_stream_connect_playback) streamConnectPlayback;
  decltype(&pa_stream_disconnect) streamDisconnect;
  decltype(&pa_stream_get_state) streamGetState;
  decltype(&pa_stream_set_state_callback) streamSetStateCallback;
  decltype(&pa_stream_write) streamWrite;
  decltype(&pa_stream_cork) streamCork;
  decltype(&pa_stream_flush) streamFlush;
  decltype(&pa_stream_get_buffer_attr) streamGetBufferAttr;
  decltype(&pa_stream_set_buffer_attr) streamSetBufferAttr;
  decltype(&pa_operation_unref) operationUnref;
  decltype(&pa_usec_to_bytes) usecToBytes;
  decltype(&pa_stream_set_underflow_callback) streamSetUnderflowCallback;
  // What the server asks for to fill the stream to its target length:
  // that length less what the server holds, as of its last word.
  decltype(&pa_stream_writable_size) streamWritableSize;
};

struct AlsaLibrary {
  decltype(&snd_pcm_open) pcmOpen;
  decltype(&snd_pcm_set_params) pcmSetParams;
  decltype(&snd_pcm_writei) pcmWritei;
  decltype(&snd_pcm_readi) pcmReadi;
  decltype(&snd_pcm_delay) pcmDelay;
  decltype(&snd_pcm_recover) pcmRecover;
  decltype(&snd_pcm_drop) pcmDrop;
  decltype(&snd_pcm_prepare) pcmPrepare;
  decltype(&snd_pcm_close) pcmClose;
  decltype(&snd_strerror) strError;
  decltype(&snd_lib_error_set_handler) libErrorSetHandler;
  decltype(&snd_device_name_hint) deviceNameHint;
  decltype(&snd_device_name_get_hint) deviceNameGetHint;
  decltype(&snd_device_name_free_hint) deviceNameFreeHint;
};

// The library's table, loaded at the first call from any thread; null when
// it cannot be loaded, with error saying why (the same at every call).
const PulseLibrary* Pulse(std::string& error);
const PulseContextLibrary* PulseContext(std::string& error);
const PulseStreamLibrary* PulseStream(std::string& error);
const AlsaLibrary* Alsa(std::string& error);

// PulseAudio's asynchronous API as the audio ports record with it: a
// stream on a main loop the capture thread runs itself, at the times it
// chooses.
struct PulseRecordLibrary {
  decltype(&pa_mainloop_new) mainloopNew;
  decltype(&pa_mainloop_free) mainloopFree;
  decltype(&pa_mainloop_get_api) mainloopGetApi;
  decltype(&pa_mainloop_iterate) mainloopIterate;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_context_connect) contextConnect;
  decltype(&pa_context_disconnect) contextDisconnect;
  decltype(&pa_context_get_state) contextGetState;
  decltype(&pa_context_errno) contextErrno;
  decltype(&pa_stream_new) streamNew;
  decltype(&pa_stream_unref) streamUnref;
  decltype(&pa_stream_connect_record) streamConnectRecord;
  decltype(&pa_stream_disconnect) streamDisconnect;
  decltype(&pa_stream_get_state) streamGetState;
  decltype(&pa_stream_peek) streamPeek;
  decltype(&pa_stream_drop) streamDrop;
  decltype(&pa_strerror) strError;
  decltype(&pa_usec_to_bytes) usecToBytes;
  // The source's own sample format, asked before the stream is made.
  decltype(&pa_context_get_source_info_by_name) contextGetSourceInfoByName;
  decltype(&pa_operation_get_state) operationGetState;
  decltype(&pa_operation_unref) operationUnref;
};
const PulseRecordLibrary* PulseRecord(std::string& error);

}  // namespace platform
