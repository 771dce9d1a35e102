// The audio part's module in the host-side state list (machine_host_state_entries): the sound
// output's records and the reset that makes what it learnt fresh (the device and its ring kept),
// and the part's registration, which start-up and the test machines run.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* audio_output_state_records(size_t* count);
void audio_output_state_reset(void);

// Idempotent: registering again replaces the entry.
void audio_state_register(void);
