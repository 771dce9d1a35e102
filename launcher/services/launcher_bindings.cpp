/*
 * Turns edits made in the launcher into writes to the key, gamepad and hotkey files, and turns
 * what those files hold back into the texts on display. The profile id of the attached model
 * chooses the store: snes, gba and unrecognised profiles share a generic two-player keyboard
 * store, the others have stores of their own. launcher_binds_load comes first, because it attaches
 * the model and the paths from which the later calls work out profile and file names. A setter
 * typically checks its ranges, writes, copies the store's error text into b->error and reads the
 * value back for display. PlayStation players are also matched to connected pads here, before and
 * at launch.
 */
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/services_state.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_seats.h"
#include "launcher/services/launcher_bind_files.h"
#include "launcher/services/launcher_console_pads.h"
#include "launcher/services/launcher_gb_binds.h"
#include "launcher/services/launcher_genesis_binds.h"
#include "launcher/services/launcher_ini_kv.h"
#include "launcher/services/launcher_keybinds.h"
#include "launcher/services/launcher_nes_binds.h"
#include "launcher/services/launcher_pad_binds.h"
#include "launcher/services/launcher_psx_binds.h"
#include "launcher/services/launcher_n64_binds.h"
#include "launcher/services/launcher_snes_gamepad.h"

namespace {

// Indexed by key code minus 513, so the order has to follow the codes: 513 gives Mouse1 and 517
// gives Mouse5.
const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// The position in this table is the hotkey number used by hotkey_text, by the reset mask and by
// the defaults below. The strings are the keys written under [KeyMap], so changing one orphans the
// lines users already have.
const char* const kHotkeyKey[LAUNCHER_HOTKEYS] = {
    "Fullscreen", "Reset", "Pause", "PauseDimmed", "Turbo", "WindowBigger", "WindowSmaller", "VolumeUp",
    "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive", "Rewind",
    "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave", "QuickLoad", "Scanlines", "ReplayRecord",
    "AnalogMode", "RuntimeMenu", "SwapControllerPorts", "MouseCapture", "CaptureMark"};
// Parallel to kHotkeyKey, entry by entry. An empty string means unbound by default: it is written
// to the file as None and shown as (unbound).
const char* const kHotkeyDef[LAUNCHER_HOTKEYS] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "",
    "F8", "F7", "Ctrl+L", "F9", "F5", "Shift+F5", "F6", "F12", "F3", "F1", "Ctrl+F6", "Ctrl+F10", "Ctrl+M"};

// Each mask holds both the left and the right bit of SDL's modifier state, so testing with &
// accepts either side of the keyboard: 0x0040 and 0x0080 both count as Ctrl.
constexpr uint16_t kCtrl = 0x00C0, kAlt = 0x0300, kShift = 0x0003;

// The console profiles by the store that serves them; no model or no profile counts as Other.
enum class Prof { Psx, N64, Nes, Genesis, Gb, Snes, Gba, Other };

// Tolerates null at each step from b down to the profile id, so it can be asked before a model is
// attached. The match is exact and case-sensitive; gb and gbc end up in the same store.
Prof prof(const LauncherBindings* b) {
    const char* id = b && b->model && b->model->profile ? b->model->profile->id : nullptr;
    if (!id) return Prof::Other;
    struct Name {
        const char* id;
        Prof p;
    } static const names[] = {{"psx", Prof::Psx},         {"n64", Prof::N64}, {"nes", Prof::Nes},
                              {"genesis", Prof::Genesis}, {"gb", Prof::Gb},   {"gbc", Prof::Gb},
                              {"snes", Prof::Snes},       {"gba", Prof::Gba}};
    for (const Name& n : names)
        if (std::strcmp(id, n.id) == 0) return n.p;
    return Prof::Other;
}

// A true result also proves that b and b->model are non-null, which is why the PlayStation
// functions below use the model without checking it again.
bool is_psx(const LauncherBindings* b) { return prof(b) == Prof::Psx; }

// The generic keybinds store's button shown in each UI row: up down left right, then the face
// buttons, shoulders, start and select (the GBA pad has no x and y).
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Skips store buttons 2 and 3, so rows from 6 on differ from the SNES table: row 6 is store button
// 4 here but button 2 there.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Maps a UI row to a button number of the generic store; button must not be read when count is 0.
struct Rows {
    const int* button;
    int count;  // 0: the profile has a store of its own
};

// A non-zero count doubles as the test for whether the generic keybinds store serves the profile,
// and callers branch on it before looking at the other stores.
Rows generic_rows(const LauncherBindings* b) {
    switch (prof(b)) {
    case Prof::Gba: return {kGbaKbIndex, 10};
    case Prof::Snes:
    case Prof::Other: return {kKbIndexSnes, 12};
    default: return {nullptr, 0};
    }
}

// An empty configured path counts as none. The fallback names are relative, so they resolve
// against the working directory. Unlike prof, this needs a non-null b.
const char* kb_path(const LauncherBindings* b) {
    if (b->keybinds_path && *b->keybinds_path) return b->keybinds_path;
    switch (prof(b)) {
    case Prof::N64: return "input.cfg";
    case Prof::Genesis: return "settings.ini";
    case Prof::Gb: return "runtime_prefs.ini";
    default: return "keybinds.ini";
    }
}

// The PlayStation and N64 pads keep their profiles in the same kind of store: the PlayStation's
// through its own family, the N64's through the generic operations with its description.
struct PadStore {
    // Also gives the number of inputs a pad has (count) and is the handle for asking the store for
    // its latest error.
    const PadBindsSpec* desc;
    // Arguments are file, pad GUID, input, kind, index and direction. The other operations
    // likewise start with file and GUID, since a pad profile belongs to the GUID and not to a
    // player.
    void (*set)(const char*, const char*, int, int, int, int);
    void (*remember)(const char*, const char*, const char*, int);
    void (*label)(const char*, const char*, int, char*, int);
    void (*rename)(const char*, const char*, const char*);
    void (*name)(const char*, const char*, char*, int);
    void (*save_profile)(const char*, const char*, const char*, int, int);
    int (*name_is_custom)(const char*, const char*);
    void (*remove)(const char*, const char*);
};
const PadStore kPsxPadStore = {&kPsxPadSpec,
                               vui_psx_pad_binds_set,
                               vui_psx_pad_binds_remember,
                               vui_psx_pad_binds_label,
                               vui_psx_pad_binds_rename,
                               vui_psx_pad_binds_name,
                               vui_psx_pad_binds_save_profile,
                               vui_psx_pad_binds_name_is_custom,
                               vui_psx_pad_binds_delete};
// The generic operations take the description as an extra first argument, so captureless lambdas
// bind it; they convert to the plain function pointers PadStore holds.
const PadStore kN64PadStore = {
    &kN64PadSpec,
    [](const char* f, const char* g, int i, int k, int c, int s) { vui_pad_binds_set(&kN64PadSpec, f, g, i, k, c, s); },
    [](const char* f, const char* g, const char* n, int dz) { vui_pad_binds_remember(&kN64PadSpec, f, g, n, dz); },
    [](const char* f, const char* g, int i, char* o, int os) { vui_pad_binds_label(&kN64PadSpec, f, g, i, o, os); },
    [](const char* f, const char* g, const char* n) { vui_pad_binds_rename(&kN64PadSpec, f, g, n); },
    [](const char* f, const char* g, char* o, int os) { vui_pad_binds_name(&kN64PadSpec, f, g, o, os); },
    [](const char* f, const char* g, const char* n, int c, int dz) {
        vui_pad_binds_save_profile(&kN64PadSpec, f, g, n, c, dz);
    },
    [](const char* f, const char* g) { return vui_pad_binds_name_is_custom(&kN64PadSpec, f, g); },
    [](const char* f, const char* g) { vui_pad_binds_delete(&kN64PadSpec, f, g); }};

// The gamepad mapping of the profile in input.ini beside its keyboard file; null when it has none.
const PadStore* pad_store(const LauncherBindings* b) {
    // Snes and Genesis pads are not covered: they go through their own calls in
    // launcher_binds_set_pad_button, ahead of the null check there.
    return is_psx(b) ? &kPsxPadStore : prof(b) == Prof::N64 ? &kN64PadStore : nullptr;
}
const char* cfg_path(const LauncherBindings* b) {
    return b->config_path && *b->config_path ? b->config_path : "config.ini";
}

// One buffer for the whole program, rewritten by each launcher_binds_pad_file call. Pointers to it
// stay valid, but the text follows the bindings passed last, so copy it before switching profile
// or path.
char s_pad_file[1024];

// The PlayStation profile has its own defaults for hotkey 0 (Fullscreen) and hotkey 16
// (OpenLauncher). A default may be a comma-separated list, in the form launcher_binds_hotkey_slots
// takes apart.
const char* hotkey_default(const LauncherBindings* b, int i) {
    if (is_psx(b) && i == 0) return "F11,Alt+Return,Ctrl+F";
    if (is_psx(b) && i == 16) return "Ctrl+L,F10";
    return kHotkeyDef[i];
}

// The stores' latest failure becomes the page's message; a clean call clears it.
void note_errors(LauncherBindings* b, const std::string& extra = {}) {
    std::string e = extra;
    // These three stores have a single error source, so they return at once and the extra text
    // plays no part.
    switch (prof(b)) {
    case Prof::Nes: bind_copy(b->error, sizeof b->error, vui_nes_binds_error()); return;
    case Prof::Genesis: bind_copy(b->error, sizeof b->error, vui_genesis_binds_error()); return;
    case Prof::Gb: bind_copy(b->error, sizeof b->error, vui_gb_binds_error()); return;
    default: break;
    }
    // The caller's extra text wins, then the PlayStation key store's error, then the pad store's.
    // The N64 key file is not asked here, so N64 callers copy vui_n64_binds_error() over the
    // result themselves.
    if (e.empty()) e = vui_psx_binds_error();
    if (e.empty() && pad_store(b)) e = vui_pad_binds_error(pad_store(b)->desc);
    // For the generic profiles this replaces whatever was gathered above, so another store's old
    // error cannot show up on their page.
    if (generic_rows(b).count) e = extra.empty() ? vantorui_keybinds_error() : extra;
    bind_copy(b->error, sizeof b->error, e);
}

// The generic store numbers players from 1 while the text arrays start at 0. The row is a UI row,
// translated to the store's button through the table.
void reload_generic_row(LauncherBindings* b, int player, int row) {
    launcher_binds_key_text(vantorui_keybinds_get_button(player, generic_rows(b).button[row]),
                            b->bind_key_primary[player - 1][row]);
}

// Rebuilds the texts of one player, numbered from 1, by reading the stores again. Out-of-range
// players are ignored, which lets launcher_binds_refresh call it for each page slot without
// knowing how many players the profile has.
void reload_player_display(LauncherBindings* b, int player) {
    if (!b->model) return;
    if (const Rows g = generic_rows(b); g.count) {
        if (player < 1 || player > 2) return;
        for (int i = 0; i < g.count; i++) reload_generic_row(b, player, i);
        if (prof(b) == Prof::Snes) snes_gamepad_refresh_labels(b, player);
        return;
    }
    // The text arrays hold LAUNCHER_BIND_PLAYERS players, so the check must stay ahead of the
    // indexing with r.
    if (player < 1 || player > LAUNCHER_BIND_PLAYERS) return;
    const int r = player - 1;
    switch (prof(b)) {
    case Prof::Nes:
        for (int i = 0; i < NES_BIND_INPUTS; i++)
            launcher_binds_key_text(vui_nes_binds_get(kb_path(b), r, i), b->bind_key_primary[r][i]);
        return;
    case Prof::Genesis:
        for (int i = 0; i < GENESIS_BIND_INPUTS; i++) {
            launcher_binds_key_text(vui_genesis_binds_get_key(kb_path(b), r, i), b->bind_key_primary[r][i]);
            int32_t kind = 0, index = 0, direction = 0;
            vui_genesis_binds_get_pad(kb_path(b), r, i, &kind, &index, &direction);
            genesis_pad_label(kind, index, direction, b->bind_pad_label[r][i]);
        }
        return;
    case Prof::Gb:
        // The store has no player argument, so only the first player has texts to fill.
        if (r != 0) return;
        for (int i = 0; i < GB_BIND_INPUTS; i++) {
            launcher_binds_key_text(vui_gb_binds_get_slot(kb_path(b), i, 0), b->bind_key_primary[0][i]);
            launcher_binds_key_text(vui_gb_binds_get_slot(kb_path(b), i, 1), b->bind_key_alternate[0][i]);
        }
        return;
    default: break;
    }
    if (prof(b) == Prof::N64) {
        // The keyboard is shared by every player: its two slots come from the N64 store.
        for (int i = 0; i < N64_BIND_INPUTS; i++) {
            // Pointers to whole 32-byte arrays rather than to char, so that sizeof *texts[slot]
            // below yields 32 and not the size of a pointer.
            char (*texts[2])[32] = {&b->bind_key_primary[r][i], &b->bind_key_alternate[r][i]};
            for (int slot = 0; slot < 2; slot++) {
                int32_t kind = 0, value = -1;
                // Device 0 is the keyboard. It is read for whichever player is being refreshed, so
                // all N64 players show the same keys, while the pad labels below depend on the
                // player's GUID.
                vui_n64_binds_get(kb_path(b), 0, i, slot, &kind, &value);
                vui_n64_binds_label(kind, value, *texts[slot], sizeof *texts[slot]);
            }
        }
        for (int i = 0; i < kN64PadSpec.count; i++)
            vui_pad_binds_label(&kN64PadSpec, launcher_binds_pad_file(b), b->model->settings.pad_guid[r], i,
                                b->bind_pad_label[r][i], 32);
        return;
    }
    if (!is_psx(b)) return;
    // Keys are stored per player but pad labels per GUID, so two players whose pads have the same
    // GUID show the same pad mapping.
    const char* guid = b->model->settings.pad_guid[r];
    const char* pad_file = launcher_binds_pad_file(b);
    for (int i = 0; i < LAUNCHER_BIND_INPUTS; i++) {
        launcher_binds_key_text(vui_psx_binds_get_slot(kb_path(b), r, i, 0), b->bind_key_primary[r][i]);
        launcher_binds_key_text(vui_psx_binds_get_slot(kb_path(b), r, i, 1), b->bind_key_alternate[r][i]);
        vui_psx_pad_binds_label(pad_file, guid, i, b->bind_pad_label[r][i], 32);
    }
}

// "Gamepad" is treated as a placeholder and counts as no name, like null or empty, so that a
// stored or derived name can take its place.
bool usable(const char* n) { return n && *n && std::strcmp(n, "Gamepad") != 0; }

// Uses the last eight characters of the GUID behind an ellipsis (three bytes in UTF-8):
// "0123456789abcdef" gives "Controller …89abcdef". A GUID shorter than eight is shown whole, and a
// null or empty one gives plain "Controller".
std::string default_pad_name(const char* guid) {
    const size_t n = guid ? std::strlen(guid) : 0;
    std::string s = n == 0 ? "Controller" : (n < 8 ? std::string("Controller ") + guid : std::string("Controller \xE2\x80\xA6") + (guid + n - 8));
    return s.substr(0, 63);
}

// player_source_kind stores the pad's instance id plus one, which leaves 0 free to mean that no
// connected pad is recorded. Players whose source is not a gamepad do not hold a pad, whatever
// number they still carry.
bool pad_taken(const LauncherModel* m, int p, const LauncherGamepadInfo& pad) {
    for (int q = 0; q < 8; q++)
        if (q != p && m->settings.player_source[q] == LAUNCHER_SRC_GAMEPAD &&
            m->settings.player_source_kind[q] == static_cast<int32_t>(pad.id + 1))
            return true;
    return false;
}

// Compares GUIDs instead of instances, for remembered pads that are not connected and so have no
// instance id.
bool guid_taken(const LauncherModel* m, int p, const char* guid) {
    for (int q = 0; q < 8; q++)
        if (q != p && m->settings.player_source[q] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[q][0] &&
            std::strcmp(m->settings.pad_guid[q], guid) == 0)
            return true;
    return false;
}

// The player's pad among the connected ones: the same instance first, else any free one of its model.
const LauncherGamepadInfo* find_pad(const LauncherModel* m, int p, const LauncherGamepadInfo* pads, int count) {
    const char* guid = m->settings.pad_guid[p];
    const int32_t number = m->settings.player_source_kind[p];
    // The GUID has to match here too, so an old number that now belongs to another kind of pad is
    // not accepted. With number 0 this pass is skipped and the next one picks by GUID alone.
    if (number != 0)
        for (int i = 0; i < count; i++)
            if (static_cast<int32_t>(pads[i].id + 1) == number && std::strcmp(pads[i].guid, guid) == 0 &&
                !pad_taken(m, p, pads[i]))
                return &pads[i];
    for (int i = 0; i < count; i++)
        if (std::strcmp(pads[i].guid, guid) == 0 && !pad_taken(m, p, pads[i])) return &pads[i];
    // Reached when no connected pad has the GUID or other players hold the ones that do; callers
    // then treat the player's pad as disconnected.
    return nullptr;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One key of a hotkey: modifiers, then an SDL key name.
bool hotkey_token(const char* text, int32_t* keycode, uint16_t* mods) {
    // Returns false when no key name is recognised. *mods is set even then, so callers have to
    // check the result before using either output.
    std::string t = std::string(text ? text : "").substr(0, 63);
    *mods = 0;
    size_t i = 0;
    auto skip = [&] { while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++; };
    skip();
    for (;;) {
        // Prefixes match without regard to case and in whatever order they come; a repeated one
        // changes nothing. Each match moves i past the prefix, so "Ctrl+Shift+P" leaves "P" with
        // 0x00C3 in *mods.
        auto pre = [&](const char* p) {
            const size_t n = std::strlen(p);
            if (t.size() - i >= n && bind_ieq(std::string_view(t).substr(i, n), p)) {
                i += n;
                return true;
            }
            return false;
        };
        if (pre("Ctrl+")) *mods |= kCtrl;
        else if (pre("Alt+")) *mods |= kAlt;
        else if (pre("Shift+")) *mods |= kShift;
        else break;
    }
    // Blanks are skipped before the first prefix and after the last one, not between prefixes.
    skip();
    // Trailing blanks have to go because SDL looks the name up as a whole. Blanks inside a name
    // stay, as in "Keypad +".
    std::string rest = t.substr(i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    *keycode = static_cast<int32_t>(SDL_GetKeyFromName(rest.c_str()));
    // SDL answers 0 for a name it does not know, so texts such as "(unbound)" or an empty string
    // are rejected here.
    return *keycode != 0;
}

// Writes the modifiers in the fixed order Ctrl, Alt, Shift, one name for either side: keycode 112
// with 0x0041 becomes "Ctrl+Shift+P". An empty result means there is no key, and callers rely on
// it to clear a binding.
std::string format_hotkey(int32_t keycode, uint16_t mods) {
    if (keycode == 0) return {};
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
    if (!name || !*name) return {};
    std::string s;
    if (mods & kCtrl) s += "Ctrl+";
    if (mods & kAlt) s += "Alt+";
    if (mods & kShift) s += "Shift+";
    return (s + name).substr(0, 63);
}

// Accepts the file's spelling of no key (None or nothing) as well as the displayed one, because
// both kinds of text are run through it.
bool none_text(const std::string& v) { return v.empty() || bind_ieq(v, "None") || bind_ieq(v, "(unbound)"); }

// Writes one hotkey line; the shown text follows only when the file took it.
void write_hotkey(LauncherBindings* b, int i, const std::string& list) {
    // An empty list takes two forms: None in the file and (unbound) on the page. On failure the
    // displayed text is left alone and only the error changes.
    std::string err;
    if (!launcher_ini_kv_write(cfg_path(b), "KeyMap", kHotkeyKey[i], list.empty() ? "None" : list.c_str(), &err)) {
        bind_copy(b->error, sizeof b->error, err);
        return;
    }
    b->error[0] = '\0';
    bind_copy(b->hotkey_text[i], sizeof b->hotkey_text[i], list.empty() ? "(unbound)" : list);
}

}  // namespace

// The pad file's place is derived from the key file's path, so both move together when the caller
// sets another keybinds path. The result points into the shared buffer s_pad_file.
const char* launcher_binds_pad_file(LauncherBindings* b) {
    if (prof(b) == Prof::N64) vui_n64_pad_binds_path(kb_path(b), s_pad_file, sizeof s_pad_file);
    else vui_pad_binds_sibling_path(kb_path(b), "input.ini", s_pad_file, sizeof s_pad_file);
    return s_pad_file;
}

// Code 0 and codes SDL has no name for both show as (unbound). Mouse codes are tested first
// because their names come from the table here and not from SDL.
void launcher_binds_key_text(uint32_t code, char out[32]) {
    const char* t = "(unbound)";
    if (code >= 513 && code <= 517) {
        t = kMouseNames[code - 513];
    } else if (code != 0) {
        const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (n && *n) t = n;
    }
    bind_copy(out, 32, t);
}

void launcher_binds_load(LauncherBindings* b, LauncherModel* m, const char* config_path, const char* keybinds_path) {
    if (!b) return;
    // The model has to be attached before the first is_psx or prof call, since the profile, and
    // with it the file names and the store, is read from it. Both path pointers are kept without
    // copying, so their strings must outlive b.
    b->model = m;
    b->config_path = config_path;
    b->keybinds_path = keybinds_path;
    b->error[0] = '\0';
    if (is_psx(b)) {
        vui_psx_binds_init(kb_path(b));
        vui_psx_pad_binds_init(launcher_binds_pad_file(b));
        // Runs after the pad store is initialised because it asks that store for names, and before
        // the refresh at the end.
        launcher_binds_hydrate_psx_pad_names(b);
        note_errors(b);
    } else if (prof(b) == Prof::N64) {
        vui_pad_binds_init(&kN64PadSpec, launcher_binds_pad_file(b));
        note_errors(b);
    } else if (prof(b) == Prof::Nes) {
        vui_nes_binds_init(kb_path(b));
        // Both switches start as on, which is what remains if the getter leaves them untouched.
        int32_t mouse = 1, crosshair = 1;
        vui_nes_zapper_get(kb_path(b), &mouse, &crosshair);
        b->zapper_mouse = mouse != 0;
        b->zapper_crosshair = crosshair != 0;
        launcher_binds_refresh_camera(b);
    } else if (prof(b) == Prof::Genesis) {
        vui_genesis_binds_init(kb_path(b));
    } else if (prof(b) == Prof::Gb) {
        vui_gb_binds_init(kb_path(b));
    } else if (generic_rows(b).count) {
        vantorui_keybinds_init(nullptr);
        note_errors(b);
    }
    // Without a model the profile counted as Other, so the generic store has been initialised, but
    // there is nothing to refresh yet.
    if (!m) return;
    launcher_binds_refresh(b);
    // Comes last and touches b->error only when the configuration file cannot be read, so a
    // store's error from above otherwise survives.
    launcher_binds_reload_hotkeys(b);
}

void launcher_binds_refresh(LauncherBindings* b) {
    for (int p = 1; p <= LAUNCHER_BIND_PLAYERS; p++) reload_player_display(b, p);
}

// Works for gb, gbc and psx; other profiles fall through to the check below and nothing happens.
// Slot 0 is the primary key and slot 1 the alternate, as reload_player_display reads them.
void launcher_binds_set_button_slot(LauncherBindings* b, int player, int input, int slot, uint32_t code) {
    if (prof(b) == Prof::Gb) {
        if (player != 1 || input < 0 || input >= GB_BIND_INPUTS) return;
        vui_gb_binds_set_slot(kb_path(b), input, slot, static_cast<int32_t>(code));
        note_errors(b);
        reload_player_display(b, 1);
        return;
    }
    if (!is_psx(b) || player < 1 || player > 8 || input < 0 || input > 23) return;
    vui_psx_binds_set_slot(kb_path(b), player - 1, input, slot, code);
    note_errors(b);
    reload_player_display(b, player);
}

// Sets the primary key. Generic, NES and Genesis profiles write to their store here, N64 goes
// through launcher_binds_set_field, and Game Boy and PlayStation continue to the slot setter with
// slot 0.
void launcher_binds_set_button(LauncherBindings* b, int player, int input, uint32_t code) {
    if (const Rows g = generic_rows(b); g.count) {
        if (!b->model || player < 1 || player > 2 || input < 0 || input >= g.count) return;
        vantorui_keybinds_set_button(player, g.button[input], code);
        vantorui_keybinds_save();  // a refused write puts the record back to the file's keys
        note_errors(b);
        // Only the changed row is read again, since the other rows' keys were not set.
        reload_generic_row(b, player, input);
        return;
    }
    // The shown text is read back from the store, so a refused write shows the file's key.
    switch (prof(b)) {
    case Prof::Nes:
        if (player < 1 || player > 8 || input < 0 || input >= NES_BIND_INPUTS) return;
        vui_nes_binds_set(kb_path(b), player - 1, input, static_cast<int32_t>(code));
        note_errors(b);
        launcher_binds_key_text(vui_nes_binds_get(kb_path(b), player - 1, input), b->bind_key_primary[player - 1][input]);
        return;
    case Prof::Genesis:
        if (player < 1 || player > 2 || input < 0 || input >= GENESIS_BIND_INPUTS) return;
        vui_genesis_binds_set_key(kb_path(b), player - 1, input, static_cast<int32_t>(code));
        note_errors(b);
        launcher_binds_key_text(vui_genesis_binds_get_key(kb_path(b), player - 1, input),
                                b->bind_key_primary[player - 1][input]);
        return;
    case Prof::Gb:
        if (player < 1 || player > 2) return;
        break;
    case Prof::N64:
        // Slot 0 and kind 1, a keyboard key. As the N64 keyboard is shared, the change shows for
        // all players and not just for the one passed in.
        launcher_binds_set_field(b, player, input, 0, 1, static_cast<int32_t>(code));
        return;
    default: break;
    }
    launcher_binds_set_button_slot(b, player, input, 0, code);
}

void launcher_binds_set_field(LauncherBindings* b, int player, int input, int slot, int32_t kind, int32_t value) {
    if (prof(b) != Prof::N64 || !b->model || player < 1 || player > 8 || input < 0 || input >= N64_BIND_INPUTS) return;
    // Kind 1 is a key and always goes to device 0, even for a player on a gamepad. Other kinds go
    // to device 1 if the player's source is a gamepad, else to device 0.
    const int device = kind == 1 ? 0 : b->model->settings.player_source[player - 1] == LAUNCHER_SRC_GAMEPAD ? 1 : 0;
    vui_n64_binds_set(kb_path(b), device, input, slot, kind, value);
    bind_copy(b->error, sizeof b->error, vui_n64_binds_error());
    // The player number only helped to choose the device; the binding belongs to the device, so
    // each player's texts are rebuilt.
    launcher_binds_refresh(b);
}

// Kind 1 is a pad button and kind 2 an axis whose sign comes from direction, the same numbers
// genesis_pad_label reads. For Snes only the player is checked here before the call is passed on.
void launcher_binds_set_pad_button(LauncherBindings* b, int player, int input, int kind, int index, int direction) {
    if (prof(b) == Prof::Snes) {
        if (player >= 1 && player <= 2) snes_gamepad_set_button(b, player - 1, input, kind, index, direction);
        return;
    }
    if (prof(b) == Prof::Genesis) {
        if (player < 1 || player > 2 || input < 0 || input >= GENESIS_BIND_INPUTS) return;
        const int r = player - 1;
        vui_genesis_binds_set_pad(kb_path(b), r, input, kind, index, direction);
        note_errors(b);
        int32_t k = 0, i = 0, d = 0;
        // Read back into separate variables so that the label shows what the store now holds, not
        // what was asked for.
        vui_genesis_binds_get_pad(kb_path(b), r, input, &k, &i, &d);
        genesis_pad_label(k, i, d, b->bind_pad_label[r][input]);
        return;
    }
    const PadStore* ps = pad_store(b);
    if (!ps || player < 1 || player > 8 || input < 0 || input >= ps->desc->count) return;
    const int r = player - 1;
    const char* guid = b->model->settings.pad_guid[r];
    // Pad mappings are filed under the GUID; with no pad assigned there is no profile to write to.
    if (!guid[0]) return;
    const char* file = launcher_binds_pad_file(b);
    ps->set(file, guid, input, kind, index, direction);
    // The pad's name is recorded only once the mapping was written. Asking after remember would
    // test the wrong call, so the check has to sit between the two.
    if (!vui_pad_binds_error(ps->desc)[0]) ps->remember(file, guid, b->model->pad_name[r], -1);
    note_errors(b);
    if (ps == &kN64PadStore && input < N64_BIND_INPUTS) {
        // The N64 runtime reads the pad's binding from its own file too (device 1).
        const int32_t n64_kind = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
        // The runtime's file has its own kind numbers: button 1 becomes 2, a positive axis 3, a
        // negative axis 4, anything else 0 with value -1. So kind 2, index 5, direction -1 is
        // stored as kind 4, value 5.
        vui_n64_binds_set(kb_path(b), 1, input, 0, n64_kind, n64_kind ? index : -1);
        // Copied only when there is an error, so that a success here does not wipe the pad store's
        // message from note_errors.
        if (vui_n64_binds_error()[0]) bind_copy(b->error, sizeof b->error, vui_n64_binds_error());
    }
    ps->label(file, guid, input, b->bind_pad_label[r][input], 32);
}

void launcher_binds_reset_player(LauncherBindings* b, int player) {
    if (generic_rows(b).count) {
        if (!b->model || player < 1 || player > 2) return;
        vantorui_keybinds_reset_player(player);
        // The generic store's reset is followed by an explicit save, as in
        // launcher_binds_set_button; note_errors then reports on both.
        vantorui_keybinds_save();
        note_errors(b);
        // The SNES pad's list lives beside the keys, in the configuration file.
        std::string why;
        if (prof(b) == Prof::Snes && !snes_gamepad_reset_player(cfg_path(b), player - 1, &why))
            bind_copy(b->error, sizeof b->error, why);
        reload_player_display(b, player);
        return;
    }
    const Prof p = prof(b);
    if (p == Prof::Nes || p == Prof::Genesis || p == Prof::Gb) {
        // The upper limit depends on the profile: 8 players for NES, 2 for Genesis and 1 for Game
        // Boy, whose reset takes no player.
        if (player < 1 || player > (p == Prof::Nes ? 8 : p == Prof::Genesis ? 2 : 1)) return;
        if (p == Prof::Nes) vui_nes_binds_reset(kb_path(b), player - 1);
        else if (p == Prof::Genesis) vui_genesis_binds_reset(kb_path(b), player - 1);
        else vui_gb_binds_reset(kb_path(b));
        note_errors(b);
        reload_player_display(b, player);
        return;
    }
    if (prof(b) == Prof::N64) {
        if (player < 1 || player > 8) return;
        const char* guid = b->model->settings.pad_guid[player - 1];
        // Resets what the player is using: the pad when the source is a gamepad with a known GUID,
        // otherwise the keyboard.
        const bool pad = b->model->settings.player_source[player - 1] == LAUNCHER_SRC_GAMEPAD && guid[0];
        if (pad) vui_pad_binds_reset(&kN64PadSpec, launcher_binds_pad_file(b), guid);
        // Both devices are shared in the N64 key file, so resetting one player's keyboard or pad
        // also resets it there for the others. That is why the refresh below covers all players.
        vui_n64_binds_reset_device(kb_path(b), pad ? 1 : 0);
        note_errors(b);
        if (vui_n64_binds_error()[0]) bind_copy(b->error, sizeof b->error, vui_n64_binds_error());
        launcher_binds_refresh(b);
        return;
    }
    if (!is_psx(b) || player < 1 || player > 8) return;
    const char* guid = b->model->settings.pad_guid[player - 1];
    // An assigned pad decides this, whatever the current source is: with a GUID only the pad's
    // mapping is reset and the player's keys stay; without one the keys are reset.
    if (guid[0]) vui_psx_pad_binds_reset(launcher_binds_pad_file(b), guid);
    else vui_psx_binds_reset(kb_path(b), player - 1);
    note_errors(b);
    reload_player_display(b, player);
}

void launcher_binds_save_psx_keyboard(LauncherBindings* b, int player) {
    if (!is_psx(b) || player < 1 || player > 8) return;
    vui_psx_binds_save(kb_path(b));
    note_errors(b);
    reload_player_display(b, player);
}

// Imports one player's keys from another file and returns the store's result, with 0 meaning
// nothing was imported. It also returns 0, without a message, for another profile or a player
// outside 1 to 8.
int launcher_binds_load_psx_keyboard(LauncherBindings* b, int player, const char* profile_path) {
    if (!is_psx(b) || player < 1 || player > 8) return 0;
    const int r = vui_psx_binds_load_profile(kb_path(b), player - 1, profile_path);
    // When the result is 0 this message takes precedence over the store's own error, as
    // note_errors prefers the extra text. A null path is turned into an empty one first, because
    // std::string cannot be built from null.
    note_errors(b, r ? std::string() : std::string(profile_path ? profile_path : "") + " holds no PlayStation keys to import");
    reload_player_display(b, player);
    return r;
}

void launcher_binds_hydrate_psx_pad_names(LauncherBindings* b) {
    if (!is_psx(b)) return;
    LauncherModel* m = b->model;
    for (int p = 0; p < 8; p++) {
        // A name that is already usable is kept, so the lookup only fills gaps left by empty or
        // placeholder names.
        if (m->settings.player_source[p] != LAUNCHER_SRC_GAMEPAD || !m->settings.pad_guid[p][0] || usable(m->pad_name[p]))
            continue;
        char name[64];
        vui_psx_pad_binds_name(launcher_binds_pad_file(b), m->settings.pad_guid[p], name, sizeof name);
        bind_copy(m->pad_name[p], 64, usable(name) ? std::string(name) : default_pad_name(m->settings.pad_guid[p]));
    }
}

// Brings each visible gamepad player in line with the connected pads: first a pad is found for a
// player without a GUID, then the GUID is matched to a connected instance, then the shown name is
// settled. A null or empty pad list is valid and means nothing is connected.
void launcher_binds_sync_psx_pad_sources(LauncherBindings* b, const LauncherGamepadInfo* pads, int count) {
    if (!is_psx(b)) return;
    LauncherModel* m = b->model;
    const char* file = launcher_binds_pad_file(b);
    const int n = launcher_model_visible_player_count(m);
    const bool have = pads && count > 0;
    for (int p = 0; p < n && p < 8; p++) {
        if (m->settings.player_source[p] != LAUNCHER_SRC_GAMEPAD) continue;
        if (!m->settings.pad_guid[p][0]) {
            if (have) {
                // Prefers the first pad with a GUID that no other player holds. If there is none,
                // the first pad in the list is used even though another player may have it.
                const LauncherGamepadInfo* pick = &pads[0];
                for (int i = 0; i < count; i++)
                    if (pads[i].guid[0] && !pad_taken(m, p, pads[i])) {
                        pick = &pads[i];
                        break;
                    }
                launcher_model_set_source(m, p, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pick->id), pick->name, pick->guid);
            } else {
                // With nothing connected, the player gets the first pad the store remembers whose
                // GUID no other gamepad player has; if that finds none, the GUID stays empty and
                // the player is skipped below.
                const int known = vui_psx_pad_binds_known_count(file);
                for (int k = 0; k < known; k++) {
                    char guid[40], name[64];
                    if (!vui_psx_pad_binds_known_at(file, k, guid, sizeof guid, name, sizeof name)) continue;
                    if (guid[0] && guid_taken(m, p, guid)) continue;
                    const std::string nm = usable(name) ? std::string(name) : (guid[0] ? default_pad_name(guid) : "Controller");
                    launcher_model_set_source(m, p, LAUNCHER_SRC_GAMEPAD, 0, nm.c_str(), guid);
                    // Not connected: the instance fields stay clear until the pad appears.
                    m->pad_index[p] = 0;
                    m->settings.player_source_kind[p] = 0;
                    break;
                }
            }
        }
        if (!m->settings.pad_guid[p][0]) continue;
        // Taken only now because launcher_model_set_source above may have assigned the GUID.
        const char* guid = m->settings.pad_guid[p];
        char remembered[64];
        vui_psx_pad_binds_name(file, guid, remembered, sizeof remembered);
        const LauncherGamepadInfo* pad = have ? find_pad(m, p, pads, count) : nullptr;
        if (pad) {
            m->pad_index[p] = static_cast<int32_t>(pad->id);
            // Recording the instance also reserves it: pad_taken sees it for the players that
            // follow, so two identical pads go to two different players.
            m->settings.player_source_kind[p] = static_cast<int32_t>(pad->id + 1);
            // A name the user chose beats the one the device reports, and a blank stored name
            // leaves the shown one alone.
            if (vui_psx_pad_binds_name_is_custom(file, guid)) {
                if (remembered[0]) bind_copy(m->pad_name[p], 64, remembered);
            } else if (usable(pad->name)) {
                // Compares 63 characters, as much as the 64-byte field can hold, so a longer
                // device name does not look changed each time. The store is then written only on a
                // real change and not at each sync.
                const bool differs = std::strncmp(m->pad_name[p], pad->name, 63) != 0;
                bind_copy(m->pad_name[p], 64, pad->name);
                if (differs) vui_psx_pad_binds_remember(file, guid, m->pad_name[p], -1);
            }
        } else {
            // For an absent pad the stored name comes first, then the name already shown, then one
            // made from the GUID.
            if (usable(remembered)) bind_copy(m->pad_name[p], 64, remembered);
            else if (!usable(m->pad_name[p])) bind_copy(m->pad_name[p], 64, default_pad_name(guid));
            // Clearing the instance keeps the player from holding a number that another pad may be
            // given later. The GUID stays, so find_pad can recognise the pad when it returns.
            m->pad_index[p] = 0;
            m->settings.player_source_kind[p] = 0;
        }
    }
}

// Writes a complete profile for each gamepad player's pad just before a launch. It goes through
// all eight players, not just the visible ones as the sync does.
void launcher_binds_prepare_psx_launch(LauncherBindings* b, const LauncherGamepadInfo* pads, int count) {
    if (!is_psx(b)) return;
    LauncherModel* m = b->model;
    const char* file = launcher_binds_pad_file(b);
    const bool have = pads && count > 0;
    for (int p = 0; p < 8; p++) {
        if (m->settings.player_source[p] != LAUNCHER_SRC_GAMEPAD) continue;
        // Only connected pads are considered here, not remembered ones; a player still without a
        // GUID is skipped below and nothing is written for it.
        if (!m->settings.pad_guid[p][0] && have) {
            const LauncherGamepadInfo* pick = &pads[0];
            for (int i = 0; i < count; i++)
                if (!pad_taken(m, p, pads[i])) {
                    pick = &pads[i];
                    break;
                }
            launcher_model_set_source(m, p, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pick->id), pick->name, pick->guid);
        }
        const char* guid = m->settings.pad_guid[p];
        if (!guid[0]) continue;
        const int custom = vui_psx_pad_binds_name_is_custom(file, guid);
        std::string name;
        // A custom name is passed back as stored, so the launch does not replace it with the
        // device's name. Otherwise the connected pad's name is used, then the shown name, then one
        // made from the GUID.
        if (custom) {
            char remembered[64];
            vui_psx_pad_binds_name(file, guid, remembered, sizeof remembered);
            name = remembered[0] ? std::string(remembered) : default_pad_name(guid);
        } else {
            name = usable(m->pad_name[p]) ? std::string(m->pad_name[p]).substr(0, 63) : default_pad_name(guid);
            if (const LauncherGamepadInfo* pad = have ? find_pad(m, p, pads, count) : nullptr) {
                if (pad->name[0]) name = std::string(pad->name).substr(0, 63);
                bind_copy(m->pad_name[p], 64, name);
                m->pad_index[p] = static_cast<int32_t>(pad->id);
                m->settings.player_source_kind[p] = static_cast<int32_t>(pad->id + 1);
            }
        }
        // The dead zone is limited to 0 to 100 on its way to the file, so 130 is saved as 100
        // while the setting itself keeps its value.
        vui_psx_pad_binds_save_profile(file, guid, name.c_str(), custom, clampi(m->settings.deadzone[p], 0, 100));
    }
    note_errors(b);
}

// The index counts from 0 here, unlike the player numbers of the setters, and is clamped rather
// than rejected: -1 is treated as 0 and 9 as 7. Hence the p + 1 when the texts are refreshed.
void launcher_binds_apply_psx_pad_profile(LauncherBindings* b, int player_index) {
    if (!is_psx(b)) return;
    LauncherModel* m = b->model;
    const int p = clampi(player_index, 0, 7);
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.player_source[p] != LAUNCHER_SRC_GAMEPAD || !guid[0]) return;
    const char* file = launcher_binds_pad_file(b);
    char name[64];
    vui_psx_pad_binds_name(file, guid, name, sizeof name);
    if (usable(name)) bind_copy(m->pad_name[p], 64, name);
    // Opposite direction to saving: the profile's dead zone replaces the player's current setting.
    m->settings.deadzone[p] = vui_psx_pad_binds_deadzone(file, guid);
    reload_player_display(b, p + 1);
}

namespace {

// Only the store and the texts to refresh differ between the PlayStation and N64 pads.
void rename_pad_profile(LauncherBindings* b, const PadStore* d, int player, const char* name) {
    if (player < 1 || player > 8 || !name || !*name) return;
    LauncherModel* m = b->model;
    const char* guid = m->settings.pad_guid[player - 1];
    // Without a GUID there is no profile to rename. An empty name is refused above, so a rename
    // cannot be used to clear a custom name.
    if (!guid[0]) return;
    d->rename(launcher_binds_pad_file(b), guid, name);
    note_errors(b);
    // The shown name is the stored one, so a failed write keeps the old name.
    char stored[64];
    d->name(launcher_binds_pad_file(b), guid, stored, sizeof stored);
    if (stored[0]) bind_copy(m->pad_name[player - 1], 64, stored);
}

void save_pad_profile(LauncherBindings* b, const PadStore* d, int player) {
    if (player < 1 || player > 8) return;
    LauncherModel* m = b->model;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.player_source[p] != LAUNCHER_SRC_GAMEPAD || !guid[0]) return;
    const char* file = launcher_binds_pad_file(b);
    const std::string name = usable(m->pad_name[p]) ? std::string(m->pad_name[p]).substr(0, 63) : default_pad_name(guid);
    // Passes the store's current custom flag back, so saving a profile does not turn a device name
    // into a custom one or the reverse.
    d->save_profile(file, guid, name.c_str(), d->name_is_custom(file, guid), clampi(m->settings.deadzone[p], 0, 100));
    note_errors(b);
    bind_copy(m->pad_name[p], 64, name);
    // PlayStation keys belong to one player, so one refresh is enough; for the N64 all players are
    // rebuilt.
    if (d == &kPsxPadStore) reload_player_display(b, player);
    else launcher_binds_refresh(b);
}

void delete_pad_profile(LauncherBindings* b, const PadStore* d, int player) {
    if (player < 1 || player > 8) return;
    LauncherModel* m = b->model;
    // A copy and not a pointer into the settings, because the loop below changes the source of the
    // very players it compares with.
    const std::string guid = m->settings.pad_guid[player - 1];
    if (guid.empty()) return;
    d->remove(launcher_binds_pad_file(b), guid.c_str());
    note_errors(b);
    // Players with the same GUID shared the deleted profile, so each of them goes back to the
    // keyboard, not just the one who asked.
    for (int q = 0; q < 8; q++)
        if (m->settings.player_source[q] == LAUNCHER_SRC_GAMEPAD && guid == m->settings.pad_guid[q])
            launcher_model_set_source(m, q, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(b);
}

bool is_n64(const LauncherBindings* b) { return prof(b) == Prof::N64; }

}  // namespace

// The profile check in these six entry points makes a call for the wrong console do nothing. It
// also guarantees the model that the shared helpers use without checking.
void launcher_binds_rename_psx_gamepad(LauncherBindings* b, int player, const char* name) {
    if (is_psx(b)) rename_pad_profile(b, &kPsxPadStore, player, name);
}
void launcher_binds_save_psx_gamepad(LauncherBindings* b, int player) {
    if (is_psx(b)) save_pad_profile(b, &kPsxPadStore, player);
}
void launcher_binds_delete_psx_gamepad(LauncherBindings* b, int player) {
    if (is_psx(b)) delete_pad_profile(b, &kPsxPadStore, player);
}
void launcher_binds_rename_n64_gamepad(LauncherBindings* b, int player, const char* name) {
    if (is_n64(b)) rename_pad_profile(b, &kN64PadStore, player, name);
}
void launcher_binds_save_n64_gamepad(LauncherBindings* b, int player) {
    if (is_n64(b)) save_pad_profile(b, &kN64PadStore, player);
}
void launcher_binds_delete_n64_gamepad(LauncherBindings* b, int player) {
    if (is_n64(b)) delete_pad_profile(b, &kN64PadStore, player);
}

// Reads the PlayStation pad store without checking the profile, so it is meant for use while that
// profile is loaded; b itself must not be null.
int launcher_binds_psx_known_count(LauncherBindings* b) {
    return vui_psx_pad_binds_known_count(launcher_binds_pad_file(b));
}

int launcher_binds_psx_known_at(LauncherBindings* b, int index, char* guid, int guid_size, char* name, int name_size) {
    return vui_psx_pad_binds_known_at(launcher_binds_pad_file(b), index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(LauncherBindings* b, const char* guid) {
    if (!guid || !*guid) return 0;
    return vui_psx_pad_binds_name_is_custom(launcher_binds_pad_file(b), guid);
}

void launcher_binds_reload_hotkeys(LauncherBindings* b) {
    if (!b) return;
    // Defaults go in first and the file's lines then replace them, so a hotkey the file does not
    // mention keeps its default, while one set to None becomes unbound.
    for (int i = 0; i < LAUNCHER_HOTKEYS; i++) bind_copy(b->hotkey_text[i], 260, hotkey_default(b, i));
    std::string text, err;
    // A missing file leaves the error text empty, so the defaults stand without a message; an
    // unreadable one keeps the defaults too but reports why.
    if (bind_file_read(cfg_path(b), &text, &err) != BindFileRead::Ok) {
        if (!err.empty()) bind_copy(b->error, sizeof b->error, err);
        return;
    }
    bool in_keymap = false;
    for (const std::string& raw : bind_split_lines(text)) {
        const std::string line = bind_trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t e = line.find(']');
            // For "[KeyMap]" the bracket is at 7, so six characters from position 1 are taken. A
            // header with no closing bracket uses the rest of the line.
            const std::string name = line.substr(1, e == std::string::npos ? std::string::npos : e - 1);
            in_keymap = bind_ieq(name, "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string key = bind_trim(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        // A # ends the value, so a comment may follow the keys on the same line; with no # the
        // whole value is kept.
        value = bind_trim(value.substr(0, value.find('#')));
        // Key names are compared without regard to case. There is no early exit on a key already
        // seen, so when the file repeats one the last line counts.
        for (int i = 0; i < LAUNCHER_HOTKEYS; i++)
            if (bind_ieq(key, kHotkeyKey[i]))
                bind_copy(b->hotkey_text[i], 260, none_text(value) ? std::string("(unbound)") : value.substr(0, 259));
    }
}

// Splits the displayed list into at most four trimmed texts and returns how many there are. Empty
// and unbound pieces are skipped, so the slots are packed: "F11,,Ctrl+F" gives two, in slots 0 and
// 1.
int launcher_binds_hotkey_slots(const LauncherBindings* b, int hotkey, char out[4][64]) {
    if (!b || hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS) return 0;
    const std::string text = std::string(b->hotkey_text[hotkey]).substr(0, 259);
    int n = 0;
    size_t pos = 0;
    // The <= lets an empty last piece be looked at; after the final piece pos is one past the
    // size, which ends the loop.
    while (n < 4 && pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = bind_trim(text.substr(pos, comma - pos));
        pos = comma + 1;
        if (none_text(piece)) continue;
        bind_copy(out[n++], 64, piece);
    }
    return n;
}

void launcher_binds_set_hotkey_slot(LauncherBindings* b, int hotkey, int slot, int32_t keycode, uint16_t modifiers) {
    if (!b || hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS) return;
    char keys[4][64];
    const int n = launcher_binds_hotkey_slots(b, hotkey, keys);
    // A slot may replace an existing key or, when equal to n, add one at the end. Gaps are not
    // allowed, and with four keys present there is no fifth slot to add.
    if (slot < 0 || slot == 4 || slot > n) return;
    const std::string fresh = format_hotkey(keycode, modifiers);
    std::string list;
    // The extra pass at i == n runs only when adding, where the new key is taken instead of
    // keys[n], which was never filled.
    for (int i = 0; i < n || (i == n && slot == n); i++) {
        const std::string t = i == slot ? fresh : std::string(keys[i]);
        // A keycode of 0 gives an empty text, so that slot drops out and later ones move up:
        // clearing slot 1 of "F5,F6,F7" leaves "F5,F7".
        if (t.empty()) continue;
        if (!list.empty()) list += ",";
        list += t;
    }
    write_hotkey(b, hotkey, list.substr(0, 259));
}

// Replaces the whole list with a single key; keycode 0 leaves the hotkey unbound.
void launcher_binds_set_hotkey(LauncherBindings* b, int hotkey, int32_t keycode, uint16_t modifiers) {
    if (!b || hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS) return;
    write_hotkey(b, hotkey, format_hotkey(keycode, modifiers));
}

// Bit i of the mask selects hotkey i, so 0x5 resets Fullscreen and Pause.
void launcher_binds_reset_hotkeys(LauncherBindings* b, uint32_t mask) {
    if (!b) return;
    // Ends a key capture in progress first, so that it cannot land on a hotkey that has just been
    // reset.
    if (b->model) launcher_model_cancel_hk_capture(b->model);
    std::string first_error;
    for (int i = 0; i < LAUNCHER_HOTKEYS; i++) {
        if (!(mask & (1u << i))) continue;
        const char* def = hotkey_default(b, i);
        std::string err;
        // A failed write does not stop the remaining hotkeys, and the first failure is the one
        // reported.
        if (!launcher_ini_kv_write(cfg_path(b), "KeyMap", kHotkeyKey[i], *def ? def : "None", &err) && first_error.empty())
            first_error = err;
    }
    // Reads the file again instead of assuming the defaults, so a hotkey whose write failed shows
    // its real binding. The saved error is copied afterwards because the reload may set an error
    // of its own.
    launcher_binds_reload_hotkeys(b);
    if (!first_error.empty()) bind_copy(b->error, sizeof b->error, first_error);
}

// Compares two single keys, not lists, by meaning: "ctrl+shift+p" equals "Shift+Ctrl+P". A text
// without a recognised key equals nothing, so two unbound slots are not reported as a clash.
int launcher_binds_hotkeys_equal(const char* a, const char* b) {
    int32_t ka = 0, kb = 0;
    uint16_t ma = 0, mb = 0;
    if (!hotkey_token(a, &ka, &ma) || !hotkey_token(b, &kb, &mb)) return 0;
    auto norm = [](uint16_t m) {
        return static_cast<uint16_t>(((m & kCtrl) ? kCtrl : 0) | ((m & kAlt) ? kAlt : 0) | ((m & kShift) ? kShift : 0));
    };
    return ka == kb && norm(ma) == norm(mb) ? 1 : 0;
}

void launcher_binds_refresh_camera(LauncherBindings* b) {
    if (prof(b) != Prof::Nes) return;
    for (int a = 0; a < NES_CAMERA_ACTIONS; a++)
        launcher_binds_key_text(static_cast<uint32_t>(vui_nes_camera_bind_get(kb_path(b), a)), b->camera_key[a]);
}

void launcher_binds_set_camera(LauncherBindings* b, int action, uint32_t code) {
    if (prof(b) != Prof::Nes || action < 0 || action >= NES_CAMERA_ACTIONS) return;
    vui_nes_camera_bind_set(kb_path(b), action, static_cast<int32_t>(code));
    note_errors(b);
    // Read back from the store so that the page shows what it holds after the write.
    launcher_binds_key_text(static_cast<uint32_t>(vui_nes_camera_bind_get(kb_path(b), action)), b->camera_key[action]);
}

void launcher_binds_reset_camera(LauncherBindings* b) {
    if (prof(b) != Prof::Nes) return;
    vui_nes_camera_bind_reset(kb_path(b));
    note_errors(b);
    launcher_binds_refresh_camera(b);
}

// The two switches are written together, so a caller changing one has to pass the other's current
// value. Both are then read back, and the page shows the stored state.
void launcher_binds_set_zapper(LauncherBindings* b, int mouse, int crosshair) {
    if (!b) return;
    vui_nes_zapper_set(kb_path(b), mouse, crosshair);
    int32_t m = 1, c = 1;
    vui_nes_zapper_get(kb_path(b), &m, &c);
    b->zapper_mouse = m != 0;
    b->zapper_crosshair = c != 0;
    bind_copy(b->error, sizeof b->error, vui_nes_binds_error());
}

void genesis_pad_label(int kind, int index, int direction, char out[32]) {
    if (!out) return;
    const char* name = nullptr;
    if (kind == 1) {
        name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        bind_copy(out, 32, name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        // At most 30 characters of the name plus the sign and the terminator fill the 32 bytes
        // exactly, so a long name cannot push out the sign. The axis "leftx" with direction -1
        // becomes "leftx-".
        std::snprintf(out, 32, "%.30s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        bind_copy(out, 32, "(unbound)");
    }
}

namespace {

// Flips a host-kept switch: -1 when it was on, else 1.
void flip_host(int32_t* v) { *v = *v > 0 ? -1 : 1; }

}  // namespace

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->game || !m->game->offers_zapper) return;
    // When the game offers host shortcuts, the switch lives in the model's settings as 1 or -1 and
    // the NES store is not touched; otherwise it is written through the bindings.
    if (m->game->offers_host_shortcuts) return flip_host(&m->settings.zapper_mouse);
    if (m->binds) launcher_binds_set_zapper(m->binds, !m->binds->zapper_mouse, m->binds->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->game || !m->game->offers_zapper) return;
    if (m->game->offers_host_shortcuts) return flip_host(&m->settings.zapper_crosshair);
    if (m->binds) launcher_binds_set_zapper(m->binds, m->binds->zapper_mouse, !m->binds->zapper_crosshair);
}

// Exposes the shared path buffer as a settings record. The table is static, so the returned
// pointer stays valid; count must not be null.
const PsxStateRecord* launcher_bindings_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_bindings.pad_file", s_pad_file, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
