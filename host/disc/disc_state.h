// The disc part's modules in the host-side state list (machine_host_state_entries): the disc and
// BIOS start-up chose, the tray and its menu, the start refusal, and the part's registration.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* disc_bios_select_state_records(size_t* count);
const PsxStateRecord* disc_roster_state_records(size_t* count);
const PsxStateRecord* disc_select_state_records(size_t* count);
const PsxStateRecord* disc_tray_state_records(size_t* count);
void disc_tray_state_reset(void);
const PsxStateRecord* disc_program_set_lock_state_records(size_t* count);
const PsxStateRecord* disc_regional_build_state_records(size_t* count);
const PsxStateRecord* disc_required_state_records(size_t* count);
const PsxStateRecord* disc_start_refusal_state_records(size_t* count);

// Idempotent: registering again replaces the entries.
void disc_state_register(void);
