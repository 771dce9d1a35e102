// SNES gamepad lists and per-pad profiles in the configuration file, read with a small line
// reader of their own (the lists are the runtime's format) and written through the INI editor.
// Called by the binding model and the launcher frame loop on the UI thread.
#include "launcher/services/launcher_snes_gamepad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "launcher/model/launcher_seats.h"
#include "launcher/services/launcher_bind_files.h"
#include "launcher/services/launcher_ini_kv.h"

// Default list in the order the configuration file uses. Positions carry the meaning, so
// reordering the table would change what existing lists bind.
const char* const kSnesGamepadDefaultControls[SNES_PAD_ENTRIES] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Maps a row of the page to its position in the file's list, using each position once. Row 4 reads
// entry 6, by default "B"; row 11 reads entry 4, by default "Back".
const int kSnesUiToGamepadConfig[SNES_PAD_ENTRIES] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

// Indexed directly by the button code given to snes_gamepad_set_button: 0 is "A", 14 is
// "DpadRight". The order must follow those codes.
const char* const kButtonName[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                     "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};
// Twelve entries of at most 47 characters with eleven two-character separators come to 564 + 22 =
// 586, so a joined list fits. Buffers for reading a list back add one byte for the terminator.
constexpr size_t kListMax = 767;
constexpr int kDefaultDeadzone = 10;

const char* cfg(const LauncherBindings* b) {
    return b && b->config_path && *b->config_path ? b->config_path : "config.ini";
}

// Checks each pointer on the way to the profile id, so a half-filled binding model counts as not
// SNES.
bool is_snes(const LauncherBindings* b) {
    return b && b->model && b->model->profile && b->model->profile->id &&
           std::strcmp(b->model->profile->id, "snes") == 0;
}

// A carriage return is stripped only at the end, where a CRLF line read in binary mode leaves one.
std::string trim(std::string s) {
    size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) a++;
    size_t e = s.size();
    while (e > a && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
    return s.substr(a, e - a);
}

// The value of the first `key` line of `section` (both matched without letter case); false when
// the file, the section or the key is missing. Lines starting with '#' (and ';' when asked) are
// comments.
bool ini_find(const char* path, const std::string& section, const char* key, bool semicolon_comments,
              std::string* value) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket takes the rest of the line as its name. A section
            // that appears twice is searched in both places, and the first matching key wins.
            inside = bind_ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), section);
            continue;
        }
        if (!inside) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !bind_ieq(trim(line.substr(0, eq)), key)) continue;
        *value = trim(line.substr(eq + 1));
        return true;
    }
    return false;
}

// Reads and writes both build the name here, so a long GUID is cut the same way each time. The
// prefix takes 11 of the 95 characters, leaving 84 for the GUID.
std::string section_of(const char* guid) { return ("Controller." + std::string(guid)).substr(0, 95); }

std::string join(const char entries[SNES_PAD_ENTRIES][48]) {
    std::string s;
    for (int i = 0; i < SNES_PAD_ENTRIES; i++) s += (i ? ", " : "") + std::string(entries[i]);
    return s.substr(0, kListMax);
}

// Takes a zero-based player, unlike the functions whose parameter is called player, which count
// from 1.
const char* list_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

int clamp_deadzone(long v) { return v < 0 ? 0 : (v > 100 ? 100 : static_cast<int>(v)); }

// Writes the profile lines in order; the first refusal stops and is kept for the page.
bool write_profile(LauncherBindings* b, const char* guid, std::initializer_list<std::pair<const char*, std::string>> kv) {
    std::string err;
    // Each pair is its own write to the file. When a later one is refused, the earlier ones stay
    // written; the stored error is cleared only after all of them succeed.
    for (const auto& [key, value] : kv)
        if (!launcher_ini_kv_write(cfg(b), section_of(guid).c_str(), key, value.c_str(), &err)) {
            bind_copy(b->error, sizeof b->error, err);
            return false;
        }
    b->error[0] = '\0';
    return true;
}

void refresh_player(LauncherBindings* b, int player) { snes_gamepad_refresh_labels(b, player); }

// Common gate of the profile operations: null for another console, a player outside 1 and 2, or a
// seat without a GUID. The result points into the model's settings, so it follows later changes
// there.
const char* player_guid(LauncherBindings* b, int player) {
    if (!is_snes(b) || player < 1 || player > 2) return nullptr;
    const char* g = b->model->settings.pad_guid[player - 1];
    return g[0] ? g : nullptr;
}

}  // namespace

void snes_gamepad_read_config_order(const char* config_path, int player_index, char out[SNES_PAD_ENTRIES][48]) {
    // Defaults go in first, so a missing or short list still gives twelve entries. "DpadUp, , X"
    // sets entry 0, leaves entry 1 empty, which means unbound, sets entry 2 and keeps the defaults
    // from entry 3 on.
    for (int i = 0; i < SNES_PAD_ENTRIES; i++) bind_copy(out[i], 48, kSnesGamepadDefaultControls[i]);
    std::string value;
    if (!ini_find(config_path, "GamepadMap", list_key(player_index), false, &value)) return;
    // Text after a '#' on the line is a comment and must go before the split, or it would end up
    // in the last entry.
    value = value.substr(0, value.find('#'));
    size_t at = 0;
    for (int i = 0; i < SNES_PAD_ENTRIES; i++) {
        const size_t comma = value.find(',', at);
        bind_copy(out[i], 48, trim(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at)).substr(0, 47));
        if (comma == std::string::npos) break;
        // After a trailing comma this equals the length of the value, which substr accepts and
        // turns into an empty entry.
        at = comma + 1;
    }
}

bool snes_gamepad_write_config_order(const char* config_path, int player_index,
                                     const char entries[SNES_PAD_ENTRIES][48], std::string* error) {
    return launcher_ini_kv_write(config_path, "GamepadMap", list_key(player_index), join(entries).c_str(), error);
}

// Resets only the active list in [GamepadMap]; the saved profile of a pad is not touched.
bool snes_gamepad_reset_player(const char* config_path, int player_index, std::string* error) {
    char entries[SNES_PAD_ENTRIES][48];
    for (int i = 0; i < SNES_PAD_ENTRIES; i++) bind_copy(entries[i], 48, kSnesGamepadDefaultControls[i]);
    return snes_gamepad_write_config_order(config_path, player_index, entries, error);
}

void snes_gamepad_set_button(LauncherBindings* b, int player_index, int row, int kind, int index, int direction) {
    if (!b || !b->model || row < 0 || row >= SNES_PAD_ENTRIES || player_index < 0 || player_index > 1) return;
    const char* name = nullptr;
    // An empty name unbinds the row, while a null name means the input cannot be bound and nothing
    // is written. Of the axes only 4 and 5 are taken, as "L2" and "R2", and not with a negative
    // direction.
    if (kind == 0) name = "";
    else if (kind == 1 && index >= 0 && index <= 14) name = kButtonName[index];
    else if (kind == 2 && direction >= 0 && (index == 4 || index == 5)) name = index == 4 ? "L2" : "R2";
    if (!name) return;
    char entries[SNES_PAD_ENTRIES][48];
    snes_gamepad_read_config_order(cfg(b), player_index, entries);
    // The whole list is read, one entry replaced and all twelve written back. Row 10 with button 9
    // puts "Lb" into entry 5. The same button may stay bound to other rows.
    bind_copy(entries[kSnesUiToGamepadConfig[row]], 48, name);
    std::string err;
    if (snes_gamepad_write_config_order(cfg(b), player_index, entries, &err)) b->error[0] = '\0';
    else bind_copy(b->error, sizeof b->error, err);
    // Read back, so a refused write shows what the file still holds.
    snes_gamepad_refresh_labels(b, player_index + 1);
}

// Two spellings can share one label: "Lb" and "L1" both show as "L1". A name outside the table,
// such as "A", is shown as it stands, cut to 31 characters.
void snes_gamepad_label(const char* name, char out[32]) {
    static const struct {
        const char* name;
        const char* label;
    } labels[] = {{"L1", "L1"},       {"Lb", "L1"},         {"R1", "R1"},          {"Rb", "R1"},
                  {"L2", "L2"},       {"R2", "R2"},         {"L3", "L3"},          {"R3", "R3"},
                  {"Back", "Back"},   {"Guide", "Guide"},   {"Start", "Start"},    {"DpadUp", "D-Pad Up"},
                  {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    if (!out) return;
    const std::string n = name ? name : "";
    for (const auto& l : labels)
        if (bind_ieq(n, l.name)) return bind_copy(out, 32, l.label);
    bind_copy(out, 32, n.substr(0, 31));
}

// Returns 1 only for a value that is not empty, so a key with a blank value counts as absent.
// Unlike the [GamepadMap] reader, it also skips lines starting with ';'.
int snes_profile_get(const char* config_path, const char* guid, const char* key, char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    if (!guid || !*guid || !key) return 0;
    std::string value;
    if (!ini_find(config_path, section_of(guid), key, true, &value)) return 0;
    bind_copy(out, static_cast<size_t>(size), value);
    return out[0] != '\0';
}

void snes_gamepad_refresh_labels(LauncherBindings* b, int player) {
    if (!b || player < 1 || player > 2) return;
    char entries[SNES_PAD_ENTRIES][48];
    // The file is read afresh, so the labels show what it holds, not what a caller meant to write.
    snes_gamepad_read_config_order(cfg(b), player - 1, entries);
    for (int row = 0; row < SNES_PAD_ENTRIES; row++) {
        const char* e = entries[kSnesUiToGamepadConfig[row]];
        if (*e) snes_gamepad_label(e, b->bind_pad_label[player - 1][row]);
        else bind_copy(b->bind_pad_label[player - 1][row], 32, "(unbound)");
    }
}

// A saved list or a saved name is enough; a dead zone alone does not make a profile.
int launcher_binds_snes_profile_exists(LauncherBindings* b, int player) {
    const char* guid = player_guid(b, player);
    if (!guid) return 0;
    char v[kListMax + 1];
    return snes_profile_get(cfg(b), guid, "Controls", v, sizeof v) || snes_profile_get(cfg(b), guid, "Name", v, 64);
}

void launcher_binds_save_snes_gamepad(LauncherBindings* b, int player) {
    const char* guid = player_guid(b, player);
    if (!guid) return;
    char entries[SNES_PAD_ENTRIES][48];
    // The profile takes a copy of the player's active list, so later edits to the list reach it
    // only through another save.
    snes_gamepad_read_config_order(cfg(b), player - 1, entries);
    const LauncherModel* m = b->model;
    const std::string deadzone = std::to_string(clamp_deadzone(m->settings.deadzone[player - 1]));
    if (!write_profile(b, guid, {{"Controls", join(entries)}, {"Deadzone", deadzone}})) return;
    // Written separately and only when the pad has a name, so an empty one does not blank the
    // stored name.
    if (m->pad_name[player - 1][0]) write_profile(b, guid, {{"Name", m->pad_name[player - 1]}});
}

void launcher_binds_rename_snes_gamepad(LauncherBindings* b, int player, const char* name) {
    const char* guid = player_guid(b, player);
    if (!guid || !name || !*name) return;
    // The shown name changes only when the file took it.
    if (write_profile(b, guid, {{"Name", name}, {"NameCustom", "1"}}))
        bind_copy(b->model->pad_name[player - 1], 64, std::string(name).substr(0, 63));
}

void launcher_binds_delete_snes_gamepad(LauncherBindings* b, int player) {
    const char* guid = player_guid(b, player);
    if (!guid) return;
    // The values are blanked, which the profile reader treats as missing, so the profile no longer
    // exists for the launcher. The active list in [GamepadMap] stays.
    write_profile(b, guid, {{"Controls", ""}, {"Name", ""}, {"NameCustom", "0"}, {"Deadzone", ""}});
}

void launcher_binds_apply_snes_pad_profile(LauncherBindings* b, int player) {
    const char* guid = player_guid(b, player);
    if (!guid) return;
    LauncherModel* m = b->model;
    char v[kListMax + 1];
    // A profile without a list leaves the active one as it is. Otherwise its text is copied over
    // unparsed.
    if (snes_profile_get(cfg(b), guid, "Controls", v, sizeof v)) {
        std::string err;
        if (launcher_ini_kv_write(cfg(b), "GamepadMap", list_key(player - 1), v, &err)) b->error[0] = '\0';
        else bind_copy(b->error, sizeof b->error, err);
    }
    // A missing dead zone falls back to 10. A stored "150" becomes 100, and text that is not a
    // number becomes 0. This happens even when the list could not be written.
    m->settings.deadzone[player - 1] =
        snes_profile_get(cfg(b), guid, "Deadzone", v, sizeof v) ? clamp_deadzone(std::strtol(v, nullptr, 10))
                                                                 : kDefaultDeadzone;
    if (snes_profile_get(cfg(b), guid, "Name", v, 64)) bind_copy(m->pad_name[player - 1], 64, v);
    refresh_player(b, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherBindings* b, const LauncherGamepadInfo* pads, int count) {
    if (!is_snes(b)) return;
    LauncherModel* m = b->model;
    const VantorLauncherCSettings& s = m->settings;
    // First pass: a gamepad seat without a GUID gets the first listed pad the other seat does not
    // hold. Seats that already have a GUID are skipped.
    if (pads && count > 0)
        for (int p = 0; p < 2; p++) {
            const int other = 1 - p;
            if (s.player_source[p] != LAUNCHER_SRC_GAMEPAD || s.pad_guid[p][0]) continue;
            for (int i = 0; i < count; i++) {
                if (!pads[i].guid[0]) continue;
                // Pads are told apart by GUID alone, so two with the same GUID count as one here.
                // The settings are read by reference, so the second seat sees what the first was
                // just given.
                if (s.player_source[other] == LAUNCHER_SRC_GAMEPAD && std::strcmp(pads[i].guid, s.pad_guid[other]) == 0)
                    continue;
                launcher_model_set_source(m, p, LAUNCHER_SRC_GAMEPAD, static_cast<int>(pads[i].id), pads[i].name,
                                          pads[i].guid);
                // Must follow the source change, because the profile is looked up by the GUID in
                // the settings. The seat index counts from 0 and the player from 1.
                launcher_binds_apply_snes_pad_profile(b, p + 1);
                break;
            }
        }
    // Second pass: the name saved in the profile wins over the one the device reports. A pad that
    // is neither saved nor listed keeps the name it had.
    for (int p = 0; p < 2; p++) {
        if (s.player_source[p] != LAUNCHER_SRC_GAMEPAD || !s.pad_guid[p][0]) continue;
        char name[64];
        if (snes_profile_get(cfg(b), s.pad_guid[p], "Name", name, sizeof name)) {
            bind_copy(m->pad_name[p], 64, name);
            continue;
        }
        for (int i = 0; pads && i < count; i++)
            if (std::strcmp(pads[i].guid, s.pad_guid[p]) == 0) {
                bind_copy(m->pad_name[p], 64, std::string(pads[i].name).substr(0, 63));
                m->pad_index[p] = static_cast<int32_t>(pads[i].id);
                break;
            }
    }
}
