// Freeze heartbeat: a watchdog thread that samples the emulation every tick (100 ms, or
// PSX_FREEZE_TICK_MS), keeps the last 64 samples, rewrites "psx_freeze_heartbeat.json", classifies
// the newest samples for a wedged emulation thread (freeze_dump_policy) and writes a freeze dump
// when the policy asks. The emulation thread publishes what the watchdog samples once per host
// frame (freeze_heartbeat_frame); the watchdog reads only that published copy, so nothing of the
// running machine is read across threads. The same dump writer serves fatal ends (crash_trace)
// and a dump asked for at a frame (PSX_DUMP_AT_FRAME). Every file is written by temporary file
// and rename.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "diag/freeze_dump_policy.h"

extern "C" {
// Once per process: records the backend name (at most 31 characters; "psx-runtime" when empty),
// reads the tick and the requested frame, starts the watchdog. Returns 1 when it runs.
int freeze_heartbeat_start(const char* backend);
// The calling thread becomes the one the dumps' stack walks sample (start does this on its own
// thread; tests call it alone, without the watchdog thread).
void freeze_heartbeat_watch_main_thread(void);
// 1 when a signal's context (a ucontext_t) stopped its thread in the code of a library a stack
// walk itself runs on (the allocator's, the unwinder, the loader, the C++ run-time: known once the
// watch above ran): the thread may hold that library's state, which a walk in the handler would
// re-enter.
int freeze_heartbeat_stopped_in_walk_libraries(const void* context);
// Emulation thread, once per host frame: publishes the sample sources and the CPU block.
void freeze_heartbeat_frame(void);
// Host pause and menu loops hold the emulation on purpose: no freeze while paused.
void freeze_heartbeat_set_paused(int paused);
// The exit: the watchdog stops writing (waits for a tick in progress to finish).
void freeze_heartbeat_stop(void);
// Once per process: a dump with wedge kind "fatal". Safe inside a signal handler.
void freeze_heartbeat_fatal_dump(const char* reason);
}

// The presenter's blocked-swap figures for the dump header: swaps that blocked over 250 ms with
// vsync on, and whether vsync was turned off for that. Filled by start-up; read on the watchdog
// thread (the figures are plain counters: a dump may see one a frame old).
typedef void (*FreezePresentProbe)(uint32_t* slow_count, int* vsync_disabled);
void freeze_heartbeat_set_present_probe(FreezePresentProbe probe);

// One watchdog tick (the thread calls it every tick; tests call it directly). Returns the wedge
// kind the tick classified.
uint32_t freeze_heartbeat_tick(void);
// The watchdog's state back to a fresh process (tests, and the reset of the host-side list); the
// thread, if any, keeps running.
void freeze_heartbeat_reset(void);
// The published sample and the watchdog's samples (diagnostics), the backend name and probe
// (settings), the thread and its blocks (the session's).
const PsxStateRecord* freeze_heartbeat_state_records(size_t* count);
const FreezeDumpPolicy* freeze_heartbeat_policy(void);
// The tick in ms: PSX_FREEZE_TICK_MS (1..1000), else 100.
uint32_t freeze_heartbeat_tick_ms(void);
