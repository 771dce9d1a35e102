// The overlay-toolchain worker of start-up: the one thread started before the session, when the
// game asks for the overlay cache. It runs alone from its start to its join and reports failure
// only through its exception slot, which the main thread reads after joining it.
#pragma once
#include "launcher/model/overlay_toolchain.h"
#include "host/startup/startup_session.h"

#include <stddef.h>

#include <string>

// Starts the worker when game.toml's [runtime] overlay_cache is on (no-op otherwise or when it
// already runs). `body` is the work the thread does (tests hand in their own).
void startup_overlay_worker_start(const StartupSession& s,
                                  void (*body)(const OverlayWorkerValues&) = overlay_toolchain_worker);
// Whether the worker was started and not yet joined.
bool startup_overlay_worker_running(void);
// Joins the worker if it runs; true with `error` set when it ended with an exception.
bool startup_overlay_worker_join(std::string& error);
// The join before the session start: -1 to go on, else 1 after the "overlay_cache" refusal.
int startup_overlay_worker_join_or_refuse(void);

const struct PsxStateRecord* startup_overlay_worker_state_records(size_t* count);
