// The input part's modules in the host-side state list (machine_host_state_entries): the rumble
// step's frame count and a mod's motor request, the direct shortcuts' claimed buttons, and the
// player's and mods' input settings, which a reset keeps; and the part's registration.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* input_pad_rumble_state_records(size_t* count);
void input_pad_rumble_state_reset(void);
const PsxStateRecord* psx_stick_state_records(size_t* count);
void psx_stick_state_reset(void);
const PsxStateRecord* input_pad_external_state_records(size_t* count);
const PsxStateRecord* input_ini_state_records(size_t* count);
const PsxStateRecord* host_keymap_state_records(size_t* count);
const PsxStateRecord* input_netplay_start_diag_state_records(size_t* count);
const PsxStateRecord* input_route_host_state_records(size_t* count);
void input_route_host_state_reset(void);
const PsxStateRecord* local_mouse_state_records(size_t* count);
const PsxStateRecord* input_pad_sampling_state_records(size_t* count);
void input_pad_sampling_state_reset(void);
const PsxStateRecord* input_player_devices_state_records(size_t* count);
void input_player_devices_state_reset(void);
const PsxStateRecord* psx_keybinds_state_records(size_t* count);
void psx_keybinds_state_reset(void);

// Idempotent: registering again replaces the entries.
void input_state_register(void);
