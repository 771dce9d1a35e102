// What a mod may do to player 1's controller: supply the whole controller (a controller source)
// or rewrite the pad of every frame (a pad transform). Every record a mod hands over or answers
// with starts with its own size and is checked field by field; a bad answer never reaches the
// console, the player gets a neutral pad and standard error one line per 600 bad frames. Only
// player 0 is served. Main (emulation) thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "mods/mod_plugin_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Neutral records: every button up, sticks centred (for a negCon: twist centred, I, II, L zero).
DAREruControllerState mod_neutral_controller_state(void);
DAREruPadOutput mod_neutral_pad_output(uint32_t pad_type);

// A null source removes the current one; the game then sees one frame of a released pad.
int psx_mod_set_controller_source(uint32_t player, DAREruControllerSourceFn source);
int psx_mod_set_controller_source_connected(uint32_t player, int connected);
int mod_controller_source_connected(int player);
int mod_controller_source_present(int player);
void mod_controller_source_reset(void);
// Once per host frame before sampling: the source runs at most once a frame.
void mod_controller_source_begin_frame(void);
// 1 with this frame's state in `state` (`released` set for the one frame after a removal), 0 when
// no source speaks for the player.
int mod_controller_source_sample(int player, DAREruControllerState* state, int* released);

// A null registration removes the transform (one release frame follows).
int psx_mod_set_pad_transform(uint32_t player, const DAREruPadTransform* transform);
void mod_pad_transform_reset(void);
// The pad type a mod's transform starts player `player` with, -1 for none.
int mod_pad_transform_initial_type(int player);
// 1 with the pad to deliver in `out` (the untransformed `base`, else one built from `frame`, when
// the transform declines), 0 when no transform speaks for the player.
int mod_pad_transform_run(int player, const DAREruPadFrame* frame, const DAREruPadOutput* base, DAREruPadOutput* out);

const PsxStateRecord* mod_controller_hooks_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
