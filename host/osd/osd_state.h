// The OSD part's modules in the host-side state list (machine_host_state_entries): their records,
// the resets that make what they show and hold fresh (settings and the session's textures
// kept), and the part's registration.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* host_osd_state_records(size_t* count);
void host_osd_state_reset(void);
const PsxStateRecord* host_osd_ui_slots_state_records(size_t* count);
void host_osd_ui_slots_state_reset(void);

// Idempotent: registering again replaces the entries.
void host_osd_state_register(void);
