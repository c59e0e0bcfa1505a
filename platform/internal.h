// What the platform's own files share behind platform.h: the screen grid
// and its change flag, the exclusion lock, the wake-up of the foreground,
// and the hooks by which the parts of the platform end together.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

// The screen: 25 rows of 80 cells. Written by the console (foreground and
// tick); read by the terminal writer under the lock.
extern Cell screen[ScreenRows][ScreenColumns];
// Cursor shape as last set with SetCursorShape.
extern uint8_t cursorStart, cursorEnd;
// A bell was written since the terminal last sounded one.
extern bool bellPending;

// Set when a cell, the cursor or its shape changed since the terminal was
// last brought up to date; wakes the foreground when it is waiting.
void MarkScreenChanged();
bool TakeScreenChanged();
// The sleeping tick, under the lock, about to sleep until the instant
// (monotonic ns): wakes the foreground for changes it made and has not yet
// woken it for, when they would otherwise wait too long.
void PassOnScreenChanges(int64_t sleepUntil);

// The exclusion lock between the foreground and the tick. The foreground
// holds it from PlatformStart on and lets go only while it waits.
void LockStation();
void UnlockStation();
// True while the foreground holds the lock (the tick thread never takes it
// through LockStation).
bool ForegroundHoldsStation();
// Runs wait with the lock let go, when the foreground holds it: the tick
// runs meanwhile, as while the foreground waits for a key. For waits on
// the outside world (a disk, the network) that must not hold up the tick.
void WithoutStationLock(const std::function<void()>& wait);
// Back to tick 0, with no tick thread running: a headless machine starts
// where a new process does.
void ResetTickCount();
// Called once for each directory entry a file search reads; for tests.
extern void (*directoryEntryProbe)();
// Called when an append to a file (AppendToFile) has failed with part of
// its text written, before that part is taken off; for tests.
extern void (*appendCutShortProbe)();

// The foreground's wake-up: a pipe it waits on beside the terminal input.
int WakeReadFd();
void WakeForeground();   // async-signal-safe
void DrainWake();

// True once the terminal has been given back (ReleaseMachine): console
// output then also goes to stdout as plain text.
extern bool terminalReleased;
extern bool headless;

// --- Program life (machine.cc) ----------------------------------------------
// Where the foreground waits: acts on an ending or job-control signal that
// came meanwhile.
void CheckPendingSignal();
// Calls the station's stop handler (InstallStopHandler), if any, with the
// console's window, cursor and attribute kept. Foreground, lock held.
void StopStationKeying();

// --- Terminal (terminal.cc) ------------------------------------------------
// Whether TERM names a terminal the station can draw on (terminal_check.cc);
// else false with the reason. Takes nothing.
bool TerminalUsable(std::string& reason);
// Takes the terminal: raw input, alternate screen, colours.
void TerminalStart();
// Brings the terminal up to date with the grid, cursor and bell. Called by
// the foreground with the lock held.
void TerminalFlush();
// The terminal was resized (SIGWINCH seen).
void TerminalResized();
// True while the terminal is smaller than the screen (the notice is shown in
// its place). Foreground.
bool TerminalTooSmall();
// Gives the terminal back in its normal mode, waiting a bounded time for
// the terminal to take what that writes; if it does not (its output is
// suspended, a connection stalled), the modes are restored all the same and
// stdout and stderr, where they are the terminal, take no more than the
// terminal accepts at once. Idempotent.
void TerminalStop();
// The same for a stop of the process (job control), and taking the terminal
// again after it, with the whole screen drawn afresh.
void TerminalSuspend();
void TerminalResume();
// False while the process runs in the background of a job-control shell.
bool TerminalInForeground();
// Async-signal-safe form for crash endings: restores the saved terminal
// modes and writes the reset sequences as far as the terminal takes them
// at once.
void TerminalEmergencyRestore();
// Plain text after the terminal was given back: the sign-off line.
void TerminalPlainWrite(const char* bytes, int count);

// --- Keyboard input (input.cc) --------------------------------------------
// Reads what the terminal sent without waiting and decodes it into keys.
void PollInput();
// Keys of the headless machine.
void ClearKeys();
// The first Esc or Alt-X among keys (character codes, 0 then a scan code
// for an extended key) into key; returns how many codes it has (1 or 2), 0
// when there is none.
int FirstEndingKey(const std::deque<uint8_t>& keys, uint8_t key[2]);

// --- Serial ports (serial.cc) ---------------------------------------------
// Opens the devices named on the command line as COM1..COM4. On failure
// returns false and sets error to a message naming the device and reason.
bool OpenSerialPorts(const std::vector<std::string>& names, std::string& error);
// DTR and RTS low on every port. Async-signal-safe.
void DropAllPortLines();
void CloseSerialPorts();
// Lines on stderr for devices that failed while running; empty if none.
std::string SerialFailureReport();

// --- Tick (tick.cc) ---------------------------------------------------------
// Set by crash endings: the tick runs no more handlers, ports take no more
// writes.
extern std::atomic<bool> emergencyStop;
// Set while a job-control signal holds the station: the tick runs no
// handler.
extern std::atomic<bool> tickHeld;
// True on the tick's own thread.
bool OnTickThread();
// Waits a bounded time for a tick in progress on another thread to end.
// Async-signal-safe.
void WaitForTickToLeave();
// The instant of deadline 0 of the running tick's schedule (tick k is due
// k * 4369 / 1193182 s later), in CLOCK_MONOTONIC nanoseconds; moves when
// the schedule restarts after a stall. For the timing benchmark.
int64_t TickScheduleOrigin();
// Microseconds since the program started, on the monotonic clock.
int64_t MicrosecondsSinceStart();

// --- Sound and mouse --------------------------------------------------------
// Opens the sound device on a thread of its own (quietly; stderr is kept
// off the taken terminal until SoundStop); with afterFirstScreen, only once
// FirstScreenShown has been called.
void SoundStart(bool afterFirstScreen = false);
// The terminal shows its first screen. Any thread.
void FirstScreenShown();
// Sidetone off, the sound thread ended, the device closed, stderr given
// back. Idempotent.
void SoundStop();
// What was written on stderr while it was held, written on it now (its
// first 64 KiB). Once.
void ReplayHeldStderr();
// Async-signal-safe: the sidetone is to stop now.
void SilenceSoundNow();
// Gives stderr back without stopping the sound, for endings that cannot
// wait for the sound thread (the tick's own fatal error). Async-signal-safe.
void GiveBackStderr();
// 0 while the device is being opened, 1 open, -1 none could be used.
int SoundDeviceState();
std::string SoundDeviceName();
// A line for stderr when no sound device could be used; empty otherwise.
std::string SoundFailureReport();
// The frequency Sound last asked for, 0 when silent.
int SidetoneHertz();
// The loudness SoundVolume last set, percent.
int SidetoneVolume();
// When the sound thread last began a tone (MicrosecondsSinceStart), -1
// before the first.
int64_t LastToneStart();
// From writing the last rising edge to its playing (what was written ahead
// of it), in microseconds, not counting the device's own latency; -1
// before the first tone.
int64_t SoundOutputLatency();
// Sample frames written to the sound card so far.
int64_t SoundFramesWritten();
// Whether the sound card's stream is awake (playing what is written);
// asleep at rest.
bool SoundStreamAwake();
// Times the sound card ran out of samples while the stream was awake (the
// thread too late), since the sound started.
int64_t SoundUnderruns();
// How far the sidetone is written ahead of what plays now, in
// microseconds: it starts short and grows after an underrun.
int64_t SoundWriteAhead();
// A mouse event decoded from the terminal input: position in cells
// (0-based) and whether each button is down.
void MouseEvent(int column, int row, int buttons);
// Every button counts as let go (the terminal no longer shows what a press
// would act on).
void MouseLetGo();

}  // namespace platform
