// Save-state front end (see the header). Notices go through the on-screen display; the panel is
// drawn by the menu layer; the discs of a multi-disc set are in savestate_disc.cpp. The panel's
// replay page plays, exports, renames and deletes slot replays. Netplay does not exist in this
// build, so its branches are absent.
#include "host/savestate/savestate_frontend.h"
#include "host/video/dynamic_resolution_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/memory.h"
#include "exec/interp_bios_backend.h"
#include "gpu/gpu_display.h"
#include "host/audio/audio_output.h"
#include "host/video/fmv_hd_source.h"
#include "host/input/host_keymap.h"
#include "host/input/psx_keybinds.h"
#include "host/osd/host_osd.h"
#include "host/video/present_sdl.h"
#include "host/video/video_startup.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/input/psx_stick.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/boot_state.h"
#include "host/savestate/post_load_probe.h"
#include "host/savestate/savestate_hooks.h"
#include "host/video/video_hooks.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "config/runtime_paths.h"
#include "core/state_record.h"

static int savestate_menu_slot = 0;
static int savestate_menu_replays = 0;
// The replay page: a name being typed for the selected replay, and the slot whose deletion waits
// for a second press (-1 none).
static int savestate_menu_renaming = 0;
static char savestate_menu_name[97] = "";
static int savestate_menu_delete_confirm = -1;
// SDL2 delivers text input from the start (SDL3 only once asked): renaming leaves it as it was.
static int s_text_input_was_on = 0;
// The player's pad on the panel: last pass's buttons (active low, for press edges), the direction
// held and when it last stepped.
struct PadNav {
    uint16_t buttons = 0xFFFF;
    int held = 0;
    uint32_t last_step_ms = 0;
    int hotkey = 0;  // the panel's pad hotkey held last pass
};
static PadNav s_nav;
// The key that opened the panel (0: none, or the pad hotkey): its auto-repeat while still held
// does not act inside.
static int32_t s_open_key = 0;

// The software present draws the panel and the rewind strip over the picture.
[[maybe_unused]] static const bool s_video_hooks_filled = [] {
    VideoHooks video = *video_hooks_get();
    video.draw_panels_sdl = savestate_frontend_draw_sdl;
    video_hooks_set(&video);
    return true;
}();

namespace {

void slot_text(char* buf, size_t n, int slot, const char* quick, const char* numbered) {
    if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(buf, n, "%s", quick);
    else std::snprintf(buf, n, numbered, slot + 1);
}

void start_renaming() {
    s_text_input_was_on = SDL_IsTextInputActive();
    SDL_StartTextInput();
    savestate_menu_renaming = 1;
    psx_savestate_menu_set_notice(savestate_menu_name);
}

void stop_renaming() {
    if (savestate_menu_renaming && !s_text_input_was_on) SDL_StopTextInput();
    savestate_menu_renaming = 0;
}

void close_panel(bool with_notice) {
    stop_renaming();
    s_open_key = 0;
    savestate_menu_delete_confirm = -1;
    host_osd_ui_set_savestate_menu_open(0);
    savestate_menu_sync_overlay();
    if (with_notice) host_osd_push("Save states closed", 800);
}

const char* menu_label(int hotkey, char* buf, int size) { return host_keymap_label(hotkey, buf, (size_t)size); }
const char* rewind_label(char* buf, size_t size) { return host_keymap_label(HOST_KEY_REWIND, buf, size); }

SDL_Texture* s_panel_tex = nullptr;
SDL_Texture* s_strip_tex = nullptr;

// One streaming texture per image, made on first use for the renderer in force.
void draw_image(SDL_Renderer* r, SDL_Texture** tex, const uint32_t* px, int w, int h, const SDL_Rect* dst) {
    if (!*tex) {
        *tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!*tex) return;
        SDL_SetTextureBlendMode(*tex, SDL_BLENDMODE_BLEND);
    }
    SDL_UpdateTexture(*tex, nullptr, px, w * 4);
    SDL_RenderCopy(r, *tex, nullptr, dst);
}

}  // namespace

extern "C" {

void savestate_menu_sync_overlay(void) {
    psx_savestate_menu_set_unavailable(savestate_title_blocked() ? "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE" : "");
    psx_savestate_menu_set_state(host_osd_ui_savestate_menu_open(), savestate_menu_slot);
    psx_savestate_menu_set_replays(savestate_menu_replays);
}

int savestate_submit_slot(int slot, int is_save) {
    if (savestate_title_blocked()) return host_osd_push("Save states are unavailable in this game mode", 1800), 0;
    if (is_save) return savestate_request_save(slot);
    if (!savestate_slot_exists(slot)) {
        char t[64];
        slot_text(t, sizeof t, slot, "No quick save exists", "Slot %d is empty");
        host_osd_push(t, 1200);
        return 0;
    }
    psx_local_mouse_reset();
    input_pad_sampling_arm_guard();
    return savestate_request_load(slot);
}

void savestate_menu_toggle(int key) {
    if (replay_session_state() != 0) return host_osd_push("Save states are off while a replay records or plays", 1500);
    psx_local_mouse_reset();
    if (psx_rewind_is_open()) return;
    if (host_osd_ui_savestate_menu_open()) return close_panel(true);
    host_osd_ui_set_savestate_menu_open(1);
    s_open_key = key;
    psx_savestate_menu_note_slots_changed();
    savestate_menu_sync_overlay();
}

void savestate_menu_close(void) { close_panel(true); }

void savestate_menu_export_replay(void) {
    char path[1024];
    psx_savestate_menu_set_notice(psx::replay_session_export_slot(savestate_menu_slot, path, sizeof path)
                                      ? "Replay exported to the saves/replays folder"
                                      : "Could not export replay");
}

void savestate_menu_submit(int is_save) {
    if (savestate_menu_replays) {
        if (is_save) return savestate_menu_export_replay();
        if (psx::replay_session_play_slot(savestate_menu_slot)) close_panel(true);
        else psx_savestate_menu_set_notice("Replay could not start; see its reported error");
        return;
    }
    if (savestate_submit_slot(savestate_menu_slot, is_save) && host_osd_ui_savestate_menu_open()) close_panel(false);
}

int savestate_menu_replay_page(void) { return savestate_menu_replays; }

int savestate_menu_text(const char* text) {
    if (!host_osd_ui_savestate_menu_open() || !savestate_menu_renaming || !text) return 0;
    const size_t have = std::strlen(savestate_menu_name), more = std::strlen(text);
    if (have + more <= 96) std::memcpy(savestate_menu_name + have, text, more + 1);
    psx_savestate_menu_set_notice(savestate_menu_name);
    return 1;
}

// A key while a replay's name is typed: every key is the name's (none reaches the game).
static void rename_key(int32_t key) {
    if (key == SDLK_ESCAPE) {
        stop_renaming();
        psx_savestate_menu_set_notice("");
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        const int ok = psx::replay_session_rename_slot(savestate_menu_slot, savestate_menu_name);
        stop_renaming();
        psx_savestate_menu_note_slots_changed();
        psx_savestate_menu_set_notice(ok ? "Replay renamed" : "Could not rename replay");
    } else if (key == SDLK_BACKSPACE) {
        size_t n = std::strlen(savestate_menu_name);
        while (n > 0 && ((unsigned char)savestate_menu_name[n - 1] & 0xC0) == 0x80) --n;  // continuation bytes
        if (n > 0) --n;
        savestate_menu_name[n] = 0;
        psx_savestate_menu_set_notice(savestate_menu_name);
    }
}

static void switch_page() {
    savestate_menu_replays = !savestate_menu_replays;
    savestate_menu_delete_confirm = -1;
    stop_renaming();
    psx_savestate_menu_set_notice("");
    savestate_menu_sync_overlay();
}

// Delete or Triangle on the replay page: asks first, deletes on a second press on the same slot;
// 1 when the slot held a replay.
static int delete_press() {
    const int slot = savestate_menu_slot;
    if (!psx::replay_session_slot_exists(slot)) return 0;
    if (savestate_menu_delete_confirm != slot) {
        savestate_menu_delete_confirm = slot;
        psx_savestate_menu_set_notice("Press Delete / Triangle again to delete this replay");
        return 1;
    }
    const int ok = psx::replay_session_delete_slot(slot);
    savestate_menu_delete_confirm = -1;
    psx_savestate_menu_note_slots_changed();
    psx_savestate_menu_set_notice(ok ? "Replay deleted" : "Could not delete replay");
    return 1;
}

// Delete, E and F2 on the replay page; 1 when the key was one of them.
static int replay_page_key(int32_t key) {
    const int slot = savestate_menu_slot;
    if (key == SDLK_DELETE && delete_press()) return 1;
    if (key == SDLK_e) {
        savestate_menu_export_replay();
        return 1;
    }
    if (key == SDLK_F2 && psx::replay_session_slot_exists(slot)) {
        savestate_menu_name[0] = 0;
        psx::replay_session_slot_info(slot, savestate_menu_name, sizeof savestate_menu_name, nullptr);
        start_renaming();
        return 1;
    }
    return 0;
}

int savestate_menu_key(int32_t key, uint32_t mods) {
    if (!host_osd_ui_savestate_menu_open()) return 0;
    if (savestate_menu_renaming) return rename_key(key), 1;
    if (key == SDLK_TAB) return switch_page(), 1;
    if (savestate_menu_replays && replay_page_key(key)) return 1;
    savestate_menu_delete_confirm = -1;
    if (key >= SDLK_0 && key <= SDLK_9) {
        savestate_menu_slot = key == SDLK_0 ? 9 : key - SDLK_1;
        savestate_menu_sync_overlay();
        return 1;
    }
    if (key == SDLK_MINUS || key == SDLK_EQUALS) {
        savestate_menu_slot = key == SDLK_MINUS ? 10 : 11;
        savestate_menu_sync_overlay();
        return 1;
    }
    switch (key) {
    case SDLK_UP: case SDLK_LEFT: savestate_menu_slot = (savestate_menu_slot + SAVESTATE_SLOTS - 1) % SAVESTATE_SLOTS; break;
    case SDLK_DOWN: case SDLK_RIGHT: savestate_menu_slot = (savestate_menu_slot + 1) % SAVESTATE_SLOTS; break;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_SPACE: savestate_menu_submit((mods & KMOD_SHIFT) ? 1 : 0); return 1;
    case SDLK_l: savestate_menu_submit(0); return 1;
    case SDLK_s: savestate_menu_submit(1); return 1;
    case SDLK_ESCAPE: case SDLK_BACKSPACE: close_panel(true); return 1;
    default: return 0;
    }
    savestate_menu_sync_overlay();
    return 1;
}

// The console pad word's buttons (active low).
enum : uint16_t { kSelect = 0x0001, kStart = 0x0008, kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080,
                  kL1 = 0x0400, kR1 = 0x0800, kTriangle = 0x1000, kCircle = 0x2000, kCross = 0x4000, kSquare = 0x8000 };

void savestate_menu_pad_pass(uint16_t word, int stick_x, int hotkey, uint32_t now_ms) {
    const uint16_t was = s_nav.buttons;
    const bool hotkey_pressed = hotkey && !s_nav.hotkey;
    s_nav.buttons = word;
    s_nav.hotkey = hotkey;
    if (!host_osd_ui_savestate_menu_open()) return;
    // The hotkey's press closes before its buttons act as the panel's (Back with R1 would also
    // switch pages, which the panel keeps for its next opening).
    if (hotkey_pressed) return savestate_menu_close();
    auto down = [&](uint16_t b) { return !(word & b); };  // active low
    auto pressed = [&](uint16_t b) { return down(b) && (was & b); };
    if (!savestate_menu_renaming && (pressed(kL1) || pressed(kR1))) switch_page();
    if (savestate_menu_replays && !savestate_menu_renaming && pressed(kTriangle)) delete_press();
    if (savestate_menu_renaming) return;
    const bool previous = down(kUp) || down(kLeft) || stick_x < -16000;
    const bool next = down(kRight) || down(kDown) || stick_x > 16000;
    if (pressed(kCross)) savestate_menu_submit(0);
    if (pressed(kSquare) && host_osd_ui_savestate_menu_open()) savestate_menu_submit(1);
    if (pressed(kCircle) && host_osd_ui_savestate_menu_open()) savestate_menu_close();
    if (!host_osd_ui_savestate_menu_open() || (!next && !previous)) {
        s_nav.held = 0;
        return;
    }
    const int dir = next ? 1 : -1;
    if (dir == s_nav.held && now_ms - s_nav.last_step_ms <= 159) return;
    s_nav.held = dir, s_nav.last_step_ms = now_ms;
    savestate_menu_slot = (savestate_menu_slot + dir + SAVESTATE_SLOTS) % SAVESTATE_SLOTS;
    savestate_menu_delete_confirm = -1;
    savestate_menu_sync_overlay();
}

void savestate_menu_pad_pass_begin(uint16_t word, int hotkey) { s_nav = PadNav{word, 0, 0, hotkey}; }

// The panel's own keys: held, they act as keys only, never also as the pad buttons bound to them
// (S would both save or export, and close as Circle; an arrow would step twice).
static bool panel_key(int sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_SPACE: case SDL_SCANCODE_L: case SDL_SCANCODE_S:
    case SDL_SCANCODE_E: case SDL_SCANCODE_TAB: case SDL_SCANCODE_DELETE: case SDL_SCANCODE_F2:
    case SDL_SCANCODE_MINUS: case SDL_SCANCODE_EQUALS: case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT:
        return true;
    default: return sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0;
    }
}

// The strip's own keys, kept out of a keyboard player's pad word for the same reason: Return,
// bound to Start, would cancel as it accepts.
static bool strip_key(int sc) {
    switch (sc) {
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_SPACE: case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_BACKSPACE:
        return true;
    default: return false;
    }
}

static uint16_t keyboard_pad_word_without(const uint8_t* keys, bool (*own_key)(int)) {
    if (!keys) return 0xFFFF;
    uint8_t rest[SDL_NUM_SCANCODES];
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) rest[sc] = own_key(sc) ? 0 : keys[sc];
    return uint16_t(psx_keybinds_pad_word(rest, 1) & 0xFFFF);  // active low: -1 is nothing held
}

uint16_t savestate_menu_keyboard_pad_word(const uint8_t* keys) { return keyboard_pad_word_without(keys, panel_key); }
uint16_t rewind_keyboard_pad_word(const uint8_t* keys) { return keyboard_pad_word_without(keys, strip_key); }

RewindNav rewind_nav_read(const uint8_t* keys, uint16_t word, int stick_x) {
    auto key = [&](SDL_Scancode sc) { return keys && keys[sc]; };
    auto down = [&](uint16_t b) { return !(word & b); };  // active low
    RewindNav n;
    n.left = key(SDL_SCANCODE_LEFT) || down(kLeft) || stick_x < -16000;
    n.right = key(SDL_SCANCODE_RIGHT) || down(kRight) || stick_x > 16000;
    n.accept = key(SDL_SCANCODE_RETURN) || key(SDL_SCANCODE_SPACE) || down(kCross);
    n.cancel = key(SDL_SCANCODE_ESCAPE) || key(SDL_SCANCODE_BACKSPACE) || down(kCircle) || down(kSelect) ||
               down(kStart);
    return n;
}

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char t[64];
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();
        slot_text(t, sizeof t, slot, "Quick saved", "Saved slot %d");
    } else if (is_load && ok) {
        psx_local_mouse_reset();
        input_pad_sampling_arm_guard();
        slot_text(t, sizeof t, slot, "Quick loaded", "Loaded slot %d");
    } else if (!is_load) {
        slot_text(t, sizeof t, slot, "Quick save failed", "Save failed slot %d");
    } else {
        slot_text(t, sizeof t, slot, "Quick load failed", "Load failed slot %d");
    }
    // The reason (a full disk, a damaged file) or the load's note goes with the notice.
    const char* more = ok ? (is_load ? savestate_last_load_note() : "") : savestate_last_failure();
    host_osd_push(more && *more ? (std::string(t) + ": " + more).c_str() : t, more && *more ? 3500 : 2000);
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text ? text : "", 3000); }

// A mod holds the request until its mode can be restored; the "Saved" notice follows when it lets go.
static void on_savestate_waiting(int is_load, int slot) {
    char t[64];
    if (is_load) slot_text(t, sizeof t, slot, "Quick load waits for the mods", "Loading slot %d once the mods are ready");
    else slot_text(t, sizeof t, slot, "Quick save waits for the mods", "Saving slot %d once the mods are ready");
    host_osd_push(t, 3000);
}

// Everything that outlives a frame and assumed the machine before the load starts afresh: the
// present and pacing, the frame-rate readout, the sound's position, the 24-bit staging, and both
// renderers' copies of VRAM and held pictures, and the HD movie timeline. (No frame generation in
// this build, so its part is absent.)
void psx_frontend_on_savestate_loaded(void) {
    psx_local_mouse_reset();
    video_fmv_hd_source_note_state_loaded();
    mod_runtime_on_savestate_loaded();
    video_present_after_state_load();
    savestate_fps_restart();
    video_dynres_request_hold(DYNRES_PAUSE_HOLD_S);
    audio_output_set_cycle_resync(1);
    gpu_depth24_on_savestate_loaded();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    vk_renderer_restage_vram_after_savestate();
    post_load_probe_arm();
}

int savestate_frontend_key(int32_t key, uint32_t mods, int repeat) {
    if (host_osd_ui_savestate_menu_open()) {
        if (s_open_key && key == s_open_key) {
            if (repeat) return 1;
            s_open_key = 0;  // pressed afresh: it was let go
        }
        const bool arrow = key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT;
        return (!repeat || arrow) ? savestate_menu_key(key, mods) : 0;
    }
    if (!psx_rewind_is_open() || repeat) return 0;
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) return psx_rewind_accept(), 1;
    if (key == SDLK_ESCAPE || key == SDLK_BACKSPACE) return psx_rewind_cancel(), 1;
    return 0;
}

// SDL's key state while the window has input focus; null otherwise.
static const uint8_t* focused_keys() {
    return SDL_GetKeyboardFocus() == video_window().sdl_window ? SDL_GetKeyboardState(nullptr) : nullptr;
}

// The player's pad word: a gamepad's buttons and its left stick's X axis, or a keyboard player's
// bound keys while the window has focus (`keyboard_word` leaves the open overlay's own keys out);
// nothing held otherwise.
static uint16_t player_pad_word(int* stick_x, uint16_t (*keyboard_word)(const uint8_t*)) {
    const PlayerInput& p = input_player_input();
    if (p.kind == PLAYER_DEVICE_KEYBOARD) {
        const uint8_t* keys = focused_keys();
        return keys ? keyboard_word(keys) : 0xFFFF;
    }
    if (p.kind != PLAYER_DEVICE_GAMEPAD || !p.gamepad) return 0xFFFF;
    if (stick_x) *stick_x = SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_LEFTX);
    return pad_buttons_for(p, 1, true);
}

void rewind_poll_nav(uint32_t now_ms) {
    int stick_x = 0;
    const uint16_t word = player_pad_word(&stick_x, rewind_keyboard_pad_word);
    const RewindNav n = rewind_nav_read(focused_keys(), word, stick_x);
    psx_rewind_nav_held(n.left, n.right, n.accept, n.cancel, now_ms);
}

int savestate_frontend_pause(uint32_t frame, int (*menu_hotkey_held)(void)) {
    if (runtime_paths_headless() || !video_window().sdl_window) return 0;
    if (!host_osd_ui_savestate_menu_open() && !psx_rewind_needs_present()) return 0;
    savestate_freeze_hold_begin();
    auto hotkey = [&] { return menu_hotkey_held ? menu_hotkey_held() : 0; };
    // Buttons held when the loop starts (the pad hotkey that opened the panel) do not act: the
    // hotkey closes the panel only once let go and pressed again.
    savestate_menu_pad_pass_begin(player_pad_word(nullptr, savestate_menu_keyboard_pad_word), hotkey());
    while (host_osd_ui_savestate_menu_open() || psx_rewind_needs_present()) {
        if (!savestate_drain_host_events()) break;
        const uint32_t now = SDL_GetTicks();
        int stick_x = 0;
        const uint16_t word = player_pad_word(&stick_x, savestate_menu_keyboard_pad_word);
        savestate_menu_pad_pass(word, stick_x, hotkey(), now);
        rewind_poll_nav(now);
        psx_rewind_present_tick(now);
        video_present_submit(frame);
        SDL_Delay(16);
    }
    savestate_freeze_hold_end();
    return 1;
}

void savestate_frontend_draw_sdl(SDL_Renderer* r) {
    if (!r) return;
    int ow = 0, oh = 0;
    SDL_RenderGetLogicalSize(r, &ow, &oh);  // the picture's logical size when one is set
    if ((ow <= 0 || oh <= 0) && SDL_GetRendererOutputSize(r, &ow, &oh) != 0) return;
    if (ow <= 0 || oh <= 0) return;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (psx_savestate_menu_overlay_image(&px, &w, &h)) {
        const SDL_Rect dst = {0, 0, ow, oh};
        draw_image(r, &s_panel_tex, px, w, h, &dst);
    }
    if (psx_rewind_overlay_image(&px, &w, &h)) {
        const int dh = oh * h / 480;
        const SDL_Rect dst = {0, oh - (int)(dh * psx_rewind_slide()), ow, dh};
        draw_image(r, &s_strip_tex, px, w, h, &dst);
    }
}

// States an earlier build kept for the minimal kernel under its ROM checksum move to the OpenBIOS
// folder once; a folder already there is never merged into or replaced.
static void savestate_frontend_adopt_folder(const char* save_root, uint32_t bios, const char* token) {
    if (!save_root || !*save_root) return;
    namespace fs = std::filesystem;
    char old_name[32];
    std::snprintf(old_name, sizeof old_name, "bios_%08x", bios);
    std::error_code ec;
    const fs::path from = fs::path(save_root) / old_name, to = fs::path(save_root) / token;
    if (fs::is_directory(from, ec) && !fs::exists(to, ec)) fs::rename(from, to, ec);
}

void savestate_frontend_start(const char* save_root, const CPUState* cpu) {
    // The disc scope first: the folder's check for states that predate it needs it.
    savestate_frontend_disc_start();
    const uint32_t bios = memory_get_bios_checksum();
    // A ROM without code means the built-in minimal kernel serves, which the launcher calls
    // OpenBIOS: its states live where the start-from list looks for them, whatever zeroed image
    // stands in the ROM.
    const bool openbios = psx_interp_bios_present() == 0;
    char token[32];
    if (openbios) std::snprintf(token, sizeof token, "%s", "openbios");
    else std::snprintf(token, sizeof token, "bios_%08x", bios);
    if (openbios) savestate_frontend_adopt_folder(save_root, bios, token);
    savestate_configure(save_root, bios, cpu ? cpu->pc : 0, token, openbios ? bios : 0u);
    static const SavestateFrontendHooks kHooks = {
        psx_frontend_on_savestate_refused, psx_frontend_on_savestate_notify, psx_frontend_on_savestate_loaded,
        psx_frontend_savestate_mount_disc, psx_frontend_savestate_mount_result, psx_mod_netplay_savestates_supported,
        on_savestate_waiting,
    };
    savestate_set_frontend_hooks(&kHooks);
    static const RewindHostHooks kRewind = {host_osd_push, psx_frontend_on_savestate_loaded, rewind_label};
    psx_rewind_set_host_hooks(&kRewind);
    psx_savestate_menu_set_key_label(menu_label);
    psx_rewind_configure(bios, cpu ? cpu->pc : 0);
    savestate_install_hooks();
}

}  // extern "C"

const PsxStateRecord* savestate_frontend_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // The panel's slot is the player's choice for the session; a reset leaves it.
        PSX_STATE_RECORD("savestate_frontend.slot", savestate_menu_slot, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.replays", savestate_menu_replays, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("savestate_frontend.renaming", savestate_menu_renaming, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.name", savestate_menu_name, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.delete_confirm", savestate_menu_delete_confirm, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.text_input_was_on", s_text_input_was_on, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.pad_nav", s_nav, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.open_key", s_open_key, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.panel_texture", s_panel_tex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_frontend.strip_texture", s_strip_tex, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
