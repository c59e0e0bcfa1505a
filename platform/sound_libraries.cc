// PulseAudio's simple and asynchronous APIs and ALSA, loaded at the first
// use.
#include "platform/sound_libraries.h"

#include "platform/library_loader.h"

namespace platform {

// libpulse-simple brings libpulse, where pa_strerror and pa_usec_to_bytes
// are, as its dependency; the handle finds them there.
const PulseLibrary* Pulse(std::string& error) {
  // Static, so the address handed out stays good until the process ends and callers may keep the
  // pointer. Its members start as null pointers and are filled while loaded below is being
  // initialised.
  static PulseLibrary table{};
  // Kept beside the table because the load runs once: a later call has no other source for the
  // reason.
  static std::string failure;
  // The initialiser of a local static runs once, and threads that arrive meanwhile wait for it, so
  // no lock is needed here. It uses table and failure, which is why both are declared above it. A
  // false result is kept as well: a library installed while the program runs is not picked up
  // until the next start.
  static const bool loaded = LoadLibrary("libpulse-simple.so.0",
                                         {Want("pa_simple_new", table.simpleNew),
                                          Want("pa_simple_free", table.simpleFree),
                                          Want("pa_simple_write", table.simpleWrite),
                                          Want("pa_simple_read", table.simpleRead),
                                          Want("pa_simple_get_latency", table.simpleGetLatency),
                                          Want("pa_strerror", table.strError),
                                          Want("pa_usec_to_bytes", table.usecToBytes)},
                                         failure);
  // Written on failure only. After a successful call error still holds whatever the caller had in
  // it, so test the returned pointer, not the string.
  if (!loaded) error = failure;
  // The null keeps callers away from a table whose load failed. A table means only that the
  // functions were found; whether a server answers shows first in simpleNew.
  return loaded ? &table : nullptr;
}

// Works as Pulse does, but on libpulse itself, since none of these functions belongs to the simple
// API. Its table and its load result are its own, apart from those of PulseStream and PulseRecord,
// which name the same library.
const PulseContextLibrary* PulseContext(std::string& error) {
  // mainloopNew here makes a plain pa_mainloop. The member of the same name in PulseStreamLibrary
  // makes a threaded one, and the two kinds of loop must not be passed to each other's functions.
  static PulseContextLibrary table{};
  static std::string failure;
  // Prepare, poll and dispatch are one turn of the loop in three steps, to be called in that
  // order; the timeout given to prepare limits the poll. A request such as contextGetServerInfo
  // returns an operation, which makes progress only while the loop is turned and has to be
  // released with operationUnref.
  static const bool loaded = LoadLibrary("libpulse.so.0",
                                         {Want("pa_mainloop_new", table.mainloopNew),
                                          Want("pa_mainloop_free", table.mainloopFree),
                                          Want("pa_mainloop_get_api", table.mainloopGetApi),
                                          Want("pa_mainloop_prepare", table.mainloopPrepare),
                                          Want("pa_mainloop_poll", table.mainloopPoll),
                                          Want("pa_mainloop_dispatch", table.mainloopDispatch),
                                          Want("pa_context_new", table.contextNew),
                                          Want("pa_context_unref", table.contextUnref),
                                          Want("pa_context_connect", table.contextConnect),
                                          Want("pa_context_disconnect", table.contextDisconnect),
                                          Want("pa_context_get_state", table.contextGetState),
                                          Want("pa_context_errno", table.contextErrno),
                                          Want("pa_context_get_server_info", table.contextGetServerInfo),
                                          Want("pa_context_get_source_info_list", table.contextGetSourceInfoList),
                                          Want("pa_operation_get_state", table.operationGetState),
                                          Want("pa_operation_unref", table.operationUnref),
                                          Want("pa_strerror", table.strError)},
                                         failure);
  if (!loaded) error = failure;
  // Not null says nothing about a connection: that is known only once contextGetState reports the
  // context ready.
  return loaded ? &table : nullptr;
}

// Fills the table for a loop that runs in a thread of its own. Code outside that thread has to
// hold mainloopLock around its calls on the context and the stream; callbacks run with the lock
// already held and must not take it again.
const PulseStreamLibrary* PulseStream(std::string& error) {
  static PulseStreamLibrary table{};
  static std::string failure;
  // The compiler cannot check a name in quotes against the member beside it, so a new entry needs
  // the same function here and in the header's decltype. mainloopWait gives up the lock while it
  // sleeps, and mainloopSignal, called from a callback, wakes it. Cork, flush and setting the
  // buffer attributes return operations, hence operationUnref.
  static const bool loaded = LoadLibrary("libpulse.so.0",
                                         {Want("pa_threaded_mainloop_new", table.mainloopNew),
                                          Want("pa_threaded_mainloop_free", table.mainloopFree),
                                          Want("pa_threaded_mainloop_start", table.mainloopStart),
                                          Want("pa_threaded_mainloop_stop", table.mainloopStop),
                                          Want("pa_threaded_mainloop_lock", table.mainloopLock),
                                          Want("pa_threaded_mainloop_unlock", table.mainloopUnlock),
                                          Want("pa_threaded_mainloop_wait", table.mainloopWait),
                                          Want("pa_threaded_mainloop_signal", table.mainloopSignal),
                                          Want("pa_threaded_mainloop_get_api", table.mainloopGetApi),
                                          Want("pa_context_new", table.contextNew),
                                          Want("pa_context_unref", table.contextUnref),
                                          Want("pa_context_connect", table.contextConnect),
                                          Want("pa_context_disconnect", table.contextDisconnect),
                                          Want("pa_context_get_state", table.contextGetState),
                                          Want("pa_context_set_state_callback", table.contextSetStateCallback),
                                          Want("pa_stream_new", table.streamNew),
                                          Want("pa_stream_unref", table.streamUnref),
                                          Want("pa_stream_connect_playback", table.streamConnectPlayback),
                                          Want("pa_stream_disconnect", table.streamDisconnect),
                                          Want("pa_stream_get_state", table.streamGetState),
                                          Want("pa_stream_set_state_callback", table.streamSetStateCallback),
                                          Want("pa_stream_write", table.streamWrite),
                                          Want("pa_stream_cork", table.streamCork),
                                          Want("pa_stream_flush", table.streamFlush),
                                          Want("pa_stream_get_buffer_attr", table.streamGetBufferAttr),
                                          Want("pa_stream_set_buffer_attr", table.streamSetBufferAttr),
                                          Want("pa_operation_unref", table.operationUnref),
                                          Want("pa_usec_to_bytes", table.usecToBytes),
                                          Want("pa_stream_set_underflow_callback", table.streamSetUnderflowCallback),
                                          Want("pa_stream_writable_size", table.streamWritableSize)},
                                         failure);
  if (!loaded) error = failure;
  // The table has neither contextErrno nor strError, so a caller that wants PulseAudio's text for
  // an error needs another table for it.
  return loaded ? &table : nullptr;
}

// The same load once and keep scheme for ALSA. Its strError takes ALSA's negative error codes, not
// PulseAudio's, so the two members of that name are not interchangeable.
const AlsaLibrary* Alsa(std::string& error) {
  static AlsaLibrary table{};
  static std::string failure;
  // pcmWritei and pcmReadi count in frames, not bytes, and return a negative code on failure,
  // which pcmRecover can clear after an underrun or a suspend. A string from deviceNameGetHint is
  // released with the C library's free, while deviceNameFreeHint releases the whole list.
  static const bool loaded = LoadLibrary("libasound.so.2",
                                         {Want("snd_pcm_open", table.pcmOpen),
                                          Want("snd_pcm_set_params", table.pcmSetParams),
                                          Want("snd_pcm_writei", table.pcmWritei),
                                          Want("snd_pcm_readi", table.pcmReadi),
                                          Want("snd_pcm_delay", table.pcmDelay),
                                          Want("snd_pcm_recover", table.pcmRecover),
                                          Want("snd_pcm_drop", table.pcmDrop),
                                          Want("snd_pcm_prepare", table.pcmPrepare),
                                          Want("snd_pcm_close", table.pcmClose),
                                          Want("snd_strerror", table.strError),
                                          Want("snd_lib_error_set_handler", table.libErrorSetHandler),
                                          Want("snd_device_name_hint", table.deviceNameHint),
                                          Want("snd_device_name_get_hint", table.deviceNameGetHint),
                                          Want("snd_device_name_free_hint", table.deviceNameFreeHint)},
                                         failure);
  if (!loaded) error = failure;
  // The table can be there on a machine without a sound card; that shows only when pcmOpen fails.
  return loaded ? &table : nullptr;
}

// Recording through the plain main loop, so nothing arrives unless the caller keeps calling
// mainloopIterate.
const PulseRecordLibrary* PulseRecord(std::string& error) {
  static PulseRecordLibrary table{};
  static std::string failure;
  // streamPeek lends a piece of the stream's buffer and streamDrop gives it back, so the data must
  // be used or copied before the drop. A null pointer with a length above zero is a hole and is
  // dropped too; with length zero there is nothing to drop. usecToBytes turns a time into a size
  // for a sample format: 1000 microseconds of 16-bit mono at 8000 Hz are 8 frames, 16 bytes.
  static const bool loaded = LoadLibrary("libpulse.so.0",
                                         {Want("pa_mainloop_new", table.mainloopNew),
                                          Want("pa_mainloop_free", table.mainloopFree),
                                          Want("pa_mainloop_get_api", table.mainloopGetApi),
                                          Want("pa_mainloop_iterate", table.mainloopIterate),
                                          Want("pa_context_new", table.contextNew),
                                          Want("pa_context_unref", table.contextUnref),
                                          Want("pa_context_connect", table.contextConnect),
                                          Want("pa_context_disconnect", table.contextDisconnect),
                                          Want("pa_context_get_state", table.contextGetState),
                                          Want("pa_context_errno", table.contextErrno),
                                          Want("pa_stream_new", table.streamNew),
                                          Want("pa_stream_unref", table.streamUnref),
                                          Want("pa_stream_connect_record", table.streamConnectRecord),
                                          Want("pa_stream_disconnect", table.streamDisconnect),
                                          Want("pa_stream_get_state", table.streamGetState),
                                          Want("pa_stream_peek", table.streamPeek),
                                          Want("pa_stream_drop", table.streamDrop),
                                          Want("pa_strerror", table.strError),
                                          Want("pa_usec_to_bytes", table.usecToBytes),
                                          Want("pa_context_get_source_info_by_name", table.contextGetSourceInfoByName),
                                          Want("pa_operation_get_state", table.operationGetState),
                                          Want("pa_operation_unref", table.operationUnref)},
                                         failure);
  if (!loaded) error = failure;
  return loaded ? &table : nullptr;
}

}  // namespace platform
