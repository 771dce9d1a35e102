// Player 1's pad pipeline and its host callbacks (see the header).
#include "host/input/pad_external_input.h"

#include <SDL.h>

#include <cstdio>

#include "core/netplay_probe.h"
#include "host/input/input_state.h"
#include "host/input/local_mouse.h"
#include "host/input/netplay_stub.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"
#include "host/input/player_devices_internal.h"

// Builds a player's pad for one frame in a fixed chain: a mod source or the local devices supply
// it, a mod transform may rewrite it, and player 1's mouse is then folded in or reset.
// pad_ext_resolve runs that chain purely through a PadExtOps table, and g_pad_ext_host_ops fills
// the table with the callbacks below, which reach the devices, the mod runtime and the sio ports.
// Mods also store a mode override or a presentation policy here, which later frames consult. The
// override is -1 while there is none.
static int g_mod_controller_mode_override = -1;

int input_pad_external_mode_override(void) { return g_mod_controller_mode_override; }
void input_pad_external_set_mode_override(int mode) { g_mod_controller_mode_override = mode; }

namespace {

// Buttons are active low, so 0xFFFF is nothing pressed; 0x80 is a centred stick. The last field,
// valid, is 1: this is a connected idle pad, not a missing one.
constexpr PsxNetPad kNeutral{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};

void neutral_sticks(PsxNetPad* p) { p->lx = p->ly = p->rx = p->ry = 0x80; }

DAREruPadOutput output_of(const PsxNetPad& p) {
    return {sizeof(DAREruPadOutput), p.buttons, p.type, {p.lx, p.ly, p.rx, p.ry, 0, 0, 0}};
}

// The transform's answer over the pad of this frame; `frame_type` is the pad's own type.
void take_transform(const DAREruPadOutput& o, PsxNetPad* out) {
    out->buttons = static_cast<uint16_t>(o.buttons);
    out->type = static_cast<uint8_t>(o.pad_type);
    if (o.pad_type == 3) {
        // The negCon carries twist, I, II and L where a pad has its sticks.
        out->lx = static_cast<uint8_t>(o.values[0]);
        out->ly = static_cast<uint8_t>(o.values[4]);
        out->rx = static_cast<uint8_t>(o.values[5]);
        out->ry = static_cast<uint8_t>(o.values[6]);
    } else if (o.pad_type == 1 || o.pad_type == 2) {
        out->lx = static_cast<uint8_t>(o.values[0]);
        out->ly = static_cast<uint8_t>(o.values[1]);
        out->rx = static_cast<uint8_t>(o.values[2]);
        out->ry = static_cast<uint8_t>(o.values[3]);
    } else {
        // Other types have no sticks, so whatever the transform left in values is dropped and the
        // sticks are centred.
        neutral_sticks(out);
    }
}

void neutral_of_type(PsxNetPad* out, uint8_t type) {
    out->buttons = 0xFFFF;
    out->type = type;
    neutral_sticks(out);
    // Here ly, rx and ry are pressures that rest at 0; left at 0x80 they would read as half
    // pressed. The twist in lx rests at 0x80 and stays.
    if (type == 3) out->ly = out->rx = out->ry = 0;
}

}  // namespace

extern "C" {

int pad_ext_live(const uint32_t flags[11]) {
    for (int i = 0; i < 11; i++)
        if (flags[i]) return 0;
    return 1;
}

int pad_ext_transform_record(int player, PsxNetPad* pad) {
    if (!pad) return 0;
    const DAREruPadOutput base = output_of(*pad);
    const DAREruPadFrame frame{sizeof(DAREruPadFrame), static_cast<uint32_t>(player), pad->buttons, pad->lx, pad->ly,
                               pad->rx, pad->ry, pad->type, 0, 0, 0};
    DAREruPadOutput o{};
    // A refusal returns before pad is written, so the caller's record stands as it came in.
    if (!mod_pad_transform_run(player, &frame, &base, &o)) return 0;
    take_transform(o, pad);
    return 1;
}

// Returns 0 when a required argument is missing, or when no source answers and local capture has
// no pad; otherwise it returns 1.
int pad_ext_resolve(const PadExtOps* ops, int player, PsxNetPad* out) {
    if (!ops || !ops->capture_local || !out) return 0;
    // Read once so that the steps here agree on it: the host's check ends an expired guard as it
    // answers, and a second call could differ within the frame.
    const int guard = ops->guard_active ? ops->guard_active(ops->user) : 0;
    auto mouse_reset = [&] {
        if (player == 0 && ops->mouse_reset) ops->mouse_reset(ops->user);
    };
    DAREruControllerState state = mod_neutral_controller_state();
    int released = 0;
    bool from_source = false;
    if (ops->source_sample && ops->source_sample(ops->user, player, &state, &released)) {
        // A released source still answers with an idle pad and 1. Returning 0 would leave the port
        // alone, and the source's last buttons could stay held in the game.
        if (released) {
            if (ops->source_release) ops->source_release(ops->user, player, out);
            else *out = kNeutral;
            mouse_reset();
            return 1;
        }
        PsxNetPad local;
        const bool have_local = ops->capture_local(ops->user, player, &local, guard) != 0;
        // The local keyboard and gamepad keep working beside the mod's controller.
        out->buttons = static_cast<uint16_t>(have_local ? (state.buttons & local.buttons) : state.buttons);
        if (ops->source_resolve) ops->source_resolve(ops->user, player, state, guard, out);
        from_source = true;
    } else if (!ops->capture_local(ops->user, player, out, guard)) {
        mouse_reset();
        return 0;
    }
    if (ops->pad_transform) {
        const DAREruPadOutput base = output_of(*out);
        DAREruPadFrame frame{sizeof(DAREruPadFrame), static_cast<uint32_t>(player), out->buttons, out->lx, out->ly,
                             out->rx, out->ry, out->type, 0, 0, 0};
        // The digital view has centred sticks, so the host is read a second time. Just frame takes
        // that reading; base and out keep the digital pad, which stands if the transform refuses.
        if (out->type == 0 && !guard && !from_source && ops->host_pad) {
            // A digital pad still shows the mod the host's sticks.
            uint16_t buttons = out->buttons;
            uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
            if (ops->host_pad(ops->user, player, &buttons, sticks)) {
                frame.buttons = buttons;
                frame.left_x = sticks[0], frame.left_y = sticks[1], frame.right_x = sticks[2], frame.right_y = sticks[3];
            }
        }
        if (ops->host_extras) ops->host_extras(ops->user, player, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
        // This follows host_extras because the host's version starts by zeroing the flags and
        // would wipe the bit.
        if (from_source) frame.host_flags |= DARERU_PAD_HOST_FROM_SOURCE;
        DAREruPadOutput o{};
        if (guard) {
            frame.left_trigger = frame.right_trigger = 0;
            // The transform still runs under the guard, but its type is the one thing kept, so the
            // game sees the same kind of pad, idle, until input is let through.
            if (ops->pad_transform(ops->user, player, frame, base, &o)) neutral_of_type(out, static_cast<uint8_t>(o.pad_type));
        } else if (ops->pad_transform(ops->user, player, frame, base, &o)) {
            take_transform(o, out);
        }
    }
    if (player == 0) {
        // A negCon keeps pressures in rx and ry, so mouse motion folded in there would act as
        // button pressure.
        if (guard || out->type == 3) mouse_reset();
        else if (ops->mouse_fold) ops->mouse_fold(ops->user, out->valid, out->type, out->buttons, &out->rx, &out->ry);
    }
    return 1;
}

}  // extern "C"

namespace {

int pad_ext_guard_active(void*) { return input_pad_sampling_guard_holds() ? 1 : 0; }

int pad_ext_capture_local(void*, int player, PsxNetPad* out, int guard) {
    return out && capture_pad_slot_view(player, out, guard != 0, false) ? 1 : 0;
}

int pad_ext_source_sample(void*, int player, DAREruControllerState* state, int* released) {
    return mod_controller_source_sample(player, state, released);
}

void pad_ext_source_release(void*, int player, PsxNetPad* out) {
    const int m = assert_sio_pad_profile(player, player == 0 && dev_any_input_enabled());
    *out = kNeutral;
    out->type = m == 1 ? 1 : 0;
}

void pad_ext_source_resolve(void*, int player, DAREruControllerState st, int guard, PsxNetPad* out) {
    // An unplugged source passes its raw state on with valid 0 and marks the port disconnected;
    // the mode, policy and guard steps below are skipped.
    if (!mod_controller_source_connected(player)) {
        out->buttons = static_cast<uint16_t>(st.buttons);
        out->lx = uint8_t(st.left_x), out->ly = uint8_t(st.left_y), out->rx = uint8_t(st.right_x), out->ry = uint8_t(st.right_y);
        out->valid = 0;
        out->type = st.analog ? 1 : 0;
        sio_set_pad_connected(player, 0);
        return;
    }
    out->lx = uint8_t(st.left_x), out->ly = uint8_t(st.left_y), out->rx = uint8_t(st.right_x), out->ry = uint8_t(st.right_y);
    out->valid = 1;
    const PlayerInput& p = g_players[0];
    const bool multitap_digital = sio_pad_on_multitap(player) && !sio_get_multitap_analog();
    int mode = multitap_digital ? 2 : (p.pad_mode == 1 ? 1 : 2);
    // The multitap limit ranks first, then the mod's override, then the player's pad_mode. With
    // pad_mode 2 and an override of 1 the mode is 1, but behind a digital multitap it stays 2.
    if (g_mod_controller_mode_override >= 0 && !multitap_digital) mode = g_mod_controller_mode_override;
    const PadSources src{p.kind != PLAYER_DEVICE_NONE, true, dev_any_input_enabled()};
    const uint8_t sticks[4] = {out->lx, out->ly, out->rx, out->ry};
    const int asked = st.analog ? mode : 2;
    const int answer = controller_policy_resolve_mode(player, player + 1, asked, src, p, out->buttons, sticks);
    // A policy can turn an analog source digital but not the reverse: with st.analog 0 an answer
    // of 1 still gives type 0 and centred sticks.
    if (st.analog && !multitap_digital && answer == 1) {
        out->type = 1;
    } else {
        out->type = 0;
        neutral_sticks(out);
    }
    // Clearing after the policy has answered leaves the type as it would be without the guard, so
    // just the input goes idle.
    if (guard) {
        out->buttons = 0xFFFF;
        neutral_sticks(out);
    }
    sio_set_pad_connected(player, 1);
    const ModControllerPolicy& pol = g_mod_controller_policy[0];
    sio_set_pad_config_capable(player, (pol.callback ? pol.config_capable : asked != 2) ? 1 : 0);
}

void pad_ext_mouse_reset(void*) { psx_local_mouse_reset(); }
void pad_ext_mouse_fold(void*, int valid, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx_local_mouse_pad(valid, type != 0, buttons, rx, ry);
}

uint32_t trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return static_cast<uint32_t>((v * 255 + 16383) / 32767);
}

void pad_ext_host_extras(void*, int player, uint32_t* flags, uint32_t* left, uint32_t* right) {
    *flags = *left = *right = 0;
    const PlayerInput& p = g_players[0];
    if (player != 0 || p.kind != PLAYER_DEVICE_GAMEPAD || !p.gamepad) return;
    *flags = DARERU_PAD_HOST_GAMEPAD;
    // The flag tells a missing trigger from a released one, since both report 0.
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
        *flags |= DARERU_PAD_HOST_LEFT_TRIGGER;
        *left = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
        *flags |= DARERU_PAD_HOST_RIGHT_TRIGGER;
        *right = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}

int pad_ext_pad_transform(void*, int player, DAREruPadFrame frame, DAREruPadOutput base, DAREruPadOutput* out) {
    return mod_pad_transform_run(player, &frame, &base, out);
}

int pad_ext_host_pad(void*, int player, uint16_t* buttons, uint8_t sticks[4]) {
    PsxNetPad v;
    // The last argument asks for the host view, which reads the sticks even for a digital pad. On
    // refusal the outputs stay as the caller set them.
    if (player != 0 || !capture_pad_slot_view(0, &v, false, true)) return 0;
    *buttons = v.buttons;
    sticks[0] = v.lx, sticks[1] = v.ly, sticks[2] = v.rx, sticks[3] = v.ry;
    return 1;
}

}  // namespace

extern "C" {

// The entries are positional and must follow the member order of PadExtOps. The first is user,
// which these callbacks ignore.
const PadExtOps g_pad_ext_host_ops = {nullptr,
                                      pad_ext_guard_active,
                                      pad_ext_capture_local,
                                      pad_ext_source_sample,
                                      pad_ext_source_release,
                                      pad_ext_source_resolve,
                                      pad_ext_mouse_reset,
                                      pad_ext_mouse_fold,
                                      pad_ext_host_extras,
                                      pad_ext_pad_transform,
                                      pad_ext_host_pad};

int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]) {
    if (!out) return 0;
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (player != 0 || psx_netplay_active() || psx_netplay_is_resimulating()) return 0;
    const PlayerInput& p = g_players[0];
    if (p.kind == PLAYER_DEVICE_KEYBOARD || (p.kind == PLAYER_DEVICE_GAMEPAD && p.gamepad)) {
        pad_sticks_for(p, 1, out, false);
        return 1;
    }
    const uint8_t* keys = psx_stick_keyboard();
    if (keys && psx_stick_window_focused()) psx_keybinds_sticks(keys, 1, out);
    // Without the any-controller mode the keyboard's sticks just read are thrown away again, and
    // the caller gets centred sticks and 0.
    if (!dev_any_input_enabled()) {
        out[0] = out[1] = out[2] = out[3] = 0x80;
        return 0;
    }
    dev_any_controller_sticks(out);
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    // A mod cannot clear the override here, since 0 is refused;
    // input_pad_external_set_mode_override(-1) does that.
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "ambertide: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override = static_cast<int>(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, DAREruControllerPolicyFn callback,
                                               uint32_t initial_mode, int config_capable) {
    // A refused call leaves an earlier policy in place. An accepted one is asked whenever player
    // 1's mode is resolved from then on.
    if (player != 0 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "ambertide: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy[0] = {callback, static_cast<int>(initial_mode), config_capable != 0};
    return 1;
}

}  // extern "C"

const PsxStateRecord* input_pad_external_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // A mod's request for the session: the mods' session start clears it, a reset keeps it.
        PSX_STATE_RECORD("pad_external.mode_override", g_mod_controller_mode_override, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
