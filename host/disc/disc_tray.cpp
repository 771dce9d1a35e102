// Disc tray and runtime disc menu. Every refusal is a result code and a log entry, never a stop.
#include "host/disc/disc_tray.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "core/netplay_probe.h"
#include "core/psx_cycles.h"
#include "host/disc/disc_state.h"
#include "host/osd/host_ui_slots.h"

namespace {

// Changes discs while the game runs and drives the on-screen menu for it. Requests from the menu
// and from the automatic swap meet in psx_disc_tray_cycle, which checks them, acts and writes one
// entry to this 32-slot ring, refusals included. The menu holds its choice in s_menu until the
// player inserts it, and the UI's callbacks lead back into the psx_runtime_menu functions.
// psx_runtime_menu_init has to run before the menu can open.
PsxDiscTrayEvent s_log[32];
uint64_t s_log_total = 0;
PsxDiscTrayHostHook s_hook = nullptr;
void* s_hook_ctx = nullptr;
int s_auto_last = 0;
bool s_auto_done = false;

// `disc` is the choice shown in the menu, not the mounted disc. The UI is given a pointer to
// `mounted` as its subtitle, and set_mounted_line rewrites that buffer in place.
struct RuntimeMenu {
    VantorRuntimeUi* ui = nullptr;
    int disc = 0;
    bool fallback_enabled = true;
    char mounted[64] = "";
    char message[128] = "";
};
RuntimeMenu s_menu;
// Static because psx_runtime_menu_overlay_image hands out its address; each call there overwrites
// the picture.
uint32_t s_image[640 * 480];

// The callbacks go by these ids: the "media." prefix decides which rows can be switched off, and
// "media.insert" is the row that changes the disc. The first row's maximum is set in
// psx_runtime_menu_init.
VantorRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
     VANTOR_RUNTIME_UI_RANGE, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     VANTOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", VANTOR_RUNTIME_UI_ACTION, 0, 0,
     0, nullptr, 0, nullptr},
};

// Negative counts become 0, so callers need only test for a positive one.
int roster() {
    const int n = cdrom_disc_roster_count();
    return n > 0 ? n : 0;
}

bool is(const VantorRuntimeUiItem* it, const char* id) { return it && it->id && strcmp(it->id, id) == 0; }

// The item is ignored because the disc row is the only one with a value.
int cb_get(void*, const VantorRuntimeUiItem*, int* v) {
    *v = s_menu.disc;
    return 1;
}
int cb_set(void*, const VantorRuntimeUiItem*, int v) { return psx_runtime_menu_select_disc(v); }
// Disc rows are off without a roster and during netplay; Resume stays available so the menu can be
// left.
int cb_enabled(void*, const VantorRuntimeUiItem* it) {
    if (it && it->id && strncmp(it->id, "media.", 6) == 0) return roster() > 0 && !psx_netplay_active();
    return 1;
}
// An action other than insert closes the menu, which is how Resume works.
int cb_action(void*, const VantorRuntimeUiItem* it) {
    if (is(it, "media.insert")) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 0;
}

void set_mounted_line() {
    const int m = cdrom_disc_selected();
    if (m > 0) snprintf(s_menu.mounted, sizeof s_menu.mounted, "Mounted: Disc %d", m);
    else snprintf(s_menu.mounted, sizeof s_menu.mounted, "%s", roster() > 0 ? "No disc inserted" : "No disc roster configured");
}

}  // namespace

extern "C" {

// 0 re-inserts the current disc, even without a roster; 1 and up select a roster disc.
int psx_disc_tray_cycle(int n, int origin) {
    const int count = roster();
    int before = 0, after = 0, result = PSX_DISC_TRAY_OK, discarded = 0;
    if (count > 0) {
        before = after = cdrom_disc_selected();
        // The unsigned comparison covers both ends: -1 turns into a huge value and is refused,
        // while 0 passes. It comes before the netplay test, so a bad number is reported as out of
        // range in netplay too.
        if (static_cast<unsigned>(n) > static_cast<unsigned>(count)) {
            result = PSX_DISC_TRAY_OUT_OF_RANGE;
        } else if (psx_netplay_active()) {
            result = PSX_DISC_TRAY_NETPLAY;
        } else if (n == 0) {
            debug_force_cd_reinsert();
        } else {
            // Compared before the selection changes what is mounted. The hook is told of real
            // changes only, not of selecting the same disc again.
            const bool same = n == before;
            const bool ok = cdrom_disc_select(n) != 0;
            // Read back rather than assumed, so the log shows what is mounted after a failed open
            // as well.
            after = cdrom_disc_selected();
            if (!ok) result = PSX_DISC_TRAY_OPEN_FAILED;
            else if (!same && s_hook) s_hook(s_hook_ctx, n, cdrom_disc_roster_path(n), PSX_DISC_TRAY_OK);
        }
    } else if (n != 0) {
        result = PSX_DISC_TRAY_NO_ROSTER;
    } else if (psx_netplay_active()) {
        result = PSX_DISC_TRAY_NETPLAY;
    } else {
        debug_force_cd_reinsert();
    }
    // seq counts from 0 and picks the slot: the 33rd entry has seq 32 and overwrites slot 0.
    const uint64_t seq = s_log_total++;
    s_log[seq % 32] = {seq, psx_get_cycle_count(), origin, n, before, after, result, discarded};
    return result;
}

// Tries each new target once and returns -1 when it does nothing. For n = 2 with disc 1 mounted,
// unarmed calls give -1, the first armed call performs the swap with origin 6, and later calls
// give -1 until n changes.
int psx_disc_tray_auto_poll(int n, int armed) {
    if (n != s_auto_last) {
        s_auto_last = n;
        s_auto_done = false;
    }
    if (n <= 0 || !armed || s_auto_done || n == cdrom_disc_selected()) return -1;
    // Set before the attempt, so a swap that fails is not repeated on every poll.
    s_auto_done = true;
    return psx_disc_tray_cycle(n, 6);
}

int psx_disc_tray_disc_count(void) { return roster(); }
int psx_disc_tray_mounted_disc(void) { return roster() > 0 ? cdrom_disc_selected() : 0; }
const char* psx_disc_tray_disc_path(int n) { return roster() > 0 ? cdrom_disc_roster_path(n) : nullptr; }

// Removing the hook also drops its context.
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook fn, void* ctx) {
    s_hook = fn;
    s_hook_ctx = fn ? ctx : nullptr;
}

// Forgets the last target, so the same number can trigger an automatic swap again in the next
// session.
void psx_disc_tray_reset_session(void) {
    s_auto_last = 0;
    s_auto_done = false;
}

// Returns the number of entries ever written, which can exceed 32. The newest is at (total - 1) %
// 32, and once the ring is full the oldest is at total % 32.
uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** out) {
    if (out) *out = s_log;
    return s_log_total;
}

// The names are in the order of the result codes, starting at 0.
const char* psx_disc_tray_result_name(int code) {
    static const char* const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code <= 4 ? names[code] : "unknown";
}

// Origins start at 1: psx_runtime_menu_insert passes 1 and the automatic swap 6.
const char* psx_disc_tray_origin_name(int code) {
    static const char* const names[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    return code >= 1 && code <= 6 ? names[code - 1] : "unknown";
}

// The presenters show the runtime menu's picture through the host's menu overlay image.
[[maybe_unused]] static const bool s_ui_hooks_filled = [] {
    // Runs during static initialisation. The current hooks are copied and written back with one
    // field changed, so those already set stay.
    HostUiHooks ui = *host_ui_hooks_get();
    ui.runtime_menu_image = psx_runtime_menu_overlay_image;
    host_ui_hooks_set(&ui);
    return true;
}();

VantorRuntimeUi* psx_runtime_menu_init(void) {
    // Destroyed before s_menu is overwritten, because the pointer to the old UI is kept there.
    vantor_runtime_ui_destroy(s_menu.ui);
    s_menu = RuntimeMenu{};
    const int n = roster();
    // At least 1, so that the range 1 to 1 holds without a roster. The roster must be known by
    // now, as opening the menu does not update the limit.
    s_items[0].max = n > 0 ? n : 1;
    VantorRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_menu.mounted;
    d.items = s_items;
    d.item_count = 3;
    d.get = cb_get;
    d.set = cb_set;
    d.action = cb_action;
    d.enabled = cb_enabled;
    d.platform = "psx";
    d.accept_hint = "Enter / Cross";
    d.back_hint = "Esc / Circle";
    s_menu.ui = vantor_runtime_ui_create(&d);
    return s_menu.ui;
}

int psx_runtime_menu_open(void) {
    if (!s_menu.ui || !s_menu.fallback_enabled || psx_netplay_active()) return 0;
    s_menu.disc = cdrom_disc_selected();
    set_mounted_line();
    // With an empty tray the choice starts at disc 1, while the line above it still says that no
    // disc is inserted.
    if (s_menu.disc <= 0) s_menu.disc = 1;
    vantor_runtime_ui_open(s_menu.ui);
    s_menu.message[0] = 0;
    return 1;
}

void psx_runtime_menu_close(void) { vantor_runtime_ui_close(s_menu.ui); }
int psx_runtime_menu_is_open(void) { return vantor_runtime_ui_is_open(s_menu.ui); }

void psx_runtime_menu_input(int code, int repeat) {
    // Checked while still signed, before the cast would turn a negative code into a large one.
    if (code < 0 || code > 6 || !s_menu.ui) return;
    vantor_runtime_ui_handle_input(s_menu.ui, static_cast<uint32_t>(code), 1, repeat);
}

// Records the choice only; the disc changes in psx_runtime_menu_insert.
int psx_runtime_menu_select_disc(int n) {
    if (!psx_runtime_menu_is_open() || n < 1 || n > roster() || psx_netplay_active()) return 0;
    s_menu.disc = n;
    return 1;
}

int psx_runtime_menu_selected_disc(void) { return s_menu.disc; }
VantorRuntimeUi* psx_runtime_menu_model(void) { return s_menu.ui; }
const char* psx_runtime_menu_message(void) { return s_menu.message; }

// Closes the menu on success; on a refusal it stays open with a message, so another disc can be
// chosen.
int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    const int r = psx_disc_tray_cycle(s_menu.disc, 1);
    if (r == PSX_DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed open can leave the tray empty, which the subtitle then has to show.
    if (cdrom_disc_selected() <= 0) snprintf(s_menu.mounted, sizeof s_menu.mounted, "%s", "No disc inserted");
    snprintf(s_menu.message, sizeof s_menu.message, "%s",
             r == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                            : "Disc changes are unavailable in this game mode.");
    vantor_runtime_ui_set_status(s_menu.ui, s_menu.message);
    return 0;
}

// Switching off closes an open menu at once; psx_runtime_menu_init switches it on again.
void psx_runtime_menu_set_fallback_enabled(int on) {
    s_menu.fallback_enabled = on != 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!psx_runtime_menu_is_open()) return 0;
    // Fills the frame with an opaque colour so that nothing of the previous picture shows through.
    // A row is 640 * 4 = 2560 bytes.
    for (uint32_t& p : s_image) p = 0xFF10151Cu;
    vantor_runtime_ui_render_argb8888(s_menu.ui, s_image, 640, 480, 640 * 4);
    if (pixels) *pixels = s_image;
    if (width) *width = 640;
    if (height) *height = 480;
    return 1;
}

}  // extern "C"

// The tray's log, its automatic swap and the disc menu's picture as a fresh process has them;
// the hook is start-up's, the menu's window the session's.
void disc_tray_state_reset(void) {
    for (PsxDiscTrayEvent& e : s_log) psx_record_reset(e);
    s_log_total = 0;
    s_auto_last = 0;
    s_auto_done = false;
    std::memset(s_image, 0, sizeof s_image);
}

// A static added to this file needs its own record here to appear in the state list.
const PsxStateRecord* disc_tray_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("disc_tray.log", s_log, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("disc_tray.log_total", s_log_total, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("disc_tray.hook", s_hook, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("disc_tray.hook_ctx", s_hook_ctx, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("disc_tray.auto_last", s_auto_last, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("disc_tray.auto_done", s_auto_done, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("disc_tray.menu", s_menu, PSX_STATE_SESSION),
        PSX_STATE_RECORD("disc_tray.menu_picture", s_image, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("disc_tray.menu_items", s_items, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
