// The one pipeline between the host devices and the console port that decides player 1's pad
// for a frame: a mod's controller source may supply the whole controller, a mod's pad transform
// may rewrite it, and the local mouse may take the right stick. It knows the host only through
// the callback table, so it runs the same with the real devices or a test's table.
#pragma once
#include <stdint.h>

#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "mods/mod_controller_hooks.h"

// A mod's forced controller mode of player 1 for the session (-1: none).
int input_pad_external_mode_override(void);
void input_pad_external_set_mode_override(int mode);

extern "C" {

// Any slot but capture_local may be empty and is skipped.
struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);
    int (*capture_local)(void* user, int player, PsxNetPad* out, int guard);
    int (*source_sample)(void* user, int player, DAREruControllerState* state, int* released);
    void (*source_release)(void* user, int player, PsxNetPad* out);
    void (*source_resolve)(void* user, int player, DAREruControllerState state, int guard, PsxNetPad* out);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int valid, int type, uint16_t buttons, uint8_t* right_x, uint8_t* right_y);
    void (*host_extras)(void* user, int player, uint32_t* flags, uint32_t* left_trigger, uint32_t* right_trigger);
    int (*pad_transform)(void* user, int player, DAREruPadFrame frame, DAREruPadOutput base, DAREruPadOutput* out);
    int (*host_pad)(void* user, int player, uint16_t* buttons, uint8_t sticks[4]);
};

// 1 when all eleven reasons to keep host input away from the game are clear.
int pad_ext_live(const uint32_t flags[11]);
// 1 when `out` holds this frame's pad, 0 when there is none (the port is then left alone).
int pad_ext_resolve(const PadExtOps* ops, int player, PsxNetPad* out);
// The host's table over the real devices and the mod runtime.
extern const PadExtOps g_pad_ext_host_ops;
// A record made outside the pipeline (the netplay barrier's, from the host's word) through the
// mod pad transform alone; 1 when the transform answered and `pad` now holds its pad.
int pad_ext_transform_record(int player, PsxNetPad* pad);

// The local view's sticks for a plug-in (0x80 each when refused): not for another player, nor
// under netplay.
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);
// Forces player 1's controller mode (1 analog, 2 digital) for the session.
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, DAREruControllerPolicyFn callback,
                                               uint32_t initial_mode, int config_capable);
}
