// Start refusals and player warnings of the process entry: a refusal is a kind, a title and a
// message; the first of a run is the one recorded for the last-run report, and a refusal that
// follows a warning the player already saw records that warning instead of showing a second box.
// Main thread only.
#pragma once
#include "host/leastform_entry_diag.h"

#include <cstdint>
#include <string>

struct StartRefusal {
    bool set = false;
    std::string kind, title, message;
};

extern uint32_t s_player_message_seq;
extern bool s_start_interactive;

// Records the refusal (the first one of a run wins); no box, no console line.
void psx_start_refusal_set(const char* kind, const char* title, const std::string& message);
void psx_start_refusal_reset(void);
const StartRefusal& psx_start_refusal_get(void);

// Shows a warning: counts it, keeps its texts, prints "title: message" on standard error.
void launcher_warning(const char* title, const std::string& message);

// Records and reports one refusal (see above) and returns the exit code 1. `snapshot` is the
// warning counter taken before the step that may have warned.
int refuse_start(const char* kind, const char* title, const std::string& message, uint32_t snapshot);


// Starts a run afresh (tests).
void startup_refusal_reset_all(void);
