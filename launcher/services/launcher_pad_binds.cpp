/*
 * Keeps gamepad mappings, names and deadzones per device in an INI file and answers label and
 * lookup queries from memory. Each mapping description (PadBindsSpec) gets one slot in a static
 * table, found by the address of the spec and loaded when it is first used or the path changes.
 * Edits go through change(), which snapshots the slot, applies the edit, writes the file and puts
 * the snapshot back if the write fails. Writing replaces only the mapping and gamepads sections;
 * lines of other sections are carried over from the file as it is at that moment. The vui_psx
 * functions at the end are the same operations tied to the PSX spec.
 */
#include "launcher/services/launcher_pad_binds.h"
#include "launcher/services/services_state.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/launcher_bind_files.h"

namespace {

// The position here is the input index that callers pass, and the same position in kPsxPadDefaults
// holds its default: index 4 is "triangle" and defaults to "y". Keys must be lower case and at
// most 31 characters, because mapping_line lowers and cuts what it compares.
const char* const kPsxPadKeyName[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Tokens are SDL game controller names. Axis tokens end in the direction, in the same form that
// vui_pad_binds_set builds.
const char* const kPsxPadDefaults[24] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x", "leftshoulder", "lefttrigger", "rightshoulder",
    "righttrigger", "leftstick", "rightstick", "start", "back", "lefty-", "lefty+", "leftx-", "leftx+",
    "righty-", "righty+", "rightx-", "rightx+"};
// Line prefixes that show a file already has stick rows. The null ends the list for the loop in
// load.
const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// Written only when the file has no lines of its own to keep. Its section is not one the store
// owns, so later writes carry it along like any foreign text.
const char kPsxSeed[] =
    "; Ambertide input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Plain bytes with no pointers, so an entry can be cleared with memset and copied with its store.
// An empty map row means unbound, and used = 0 marks a free entry whatever the other fields hold.
struct PadBindsDevice {
    char guid[40];
    char name[64];
    int32_t name_custom;
    int32_t deadzone;
    char map[24][48];
    int32_t used;
};
static_assert(sizeof(PadBindsDevice) == 40 + 64 + 4 + 4 + 24 * 48 + 4, "one remembered pad");

// Must stay trivially copyable: slots are cleared with memset and change() restores one by plain
// assignment. All zero bytes is a valid free slot.
struct PadBindsStore {
    const PadBindsSpec* spec;  // null while the store is free
    char default_map[24][48];
    PadBindsDevice devices[16];
    int32_t loaded;
    int32_t unreadable;  // the file exists but could not be read: never rewrite it
    char path[4096];  // the system's longest name: a deep folder never cuts it short
    char error[256];
};

PadBindsStore s_stores[VUI_PAD_MAX_STORES];

int clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
// Bounds every loop over inputs to the 24 rows that the map arrays have, whatever count a spec
// gives.
int inputs(const PadBindsSpec* s) { return s->count < 0 ? 0 : (s->count > 24 ? 24 : s->count); }
// A spec may leave out the whole defaults table or single entries; both read as an empty token.
const char* def_of(const PadBindsSpec* s, int i) { return s->defaults && s->defaults[i] ? s->defaults[i] : ""; }
// "Gamepad" counts as no name, because it does not tell one pad from another.
bool unusable(const char* n) { return !n || !*n || std::strcmp(n, "Gamepad") == 0; }

// Column width for the keys in the written file. The starting value 11 is the length of
// "name_custom", the longer of the two fixed keys in a device section.
int key_width(const PadBindsSpec* s) {
    if (s->key_width > 0) return s->key_width;
    size_t w = 11;
    for (int i = 0; i < inputs(s); i++) w = std::max(w, std::strlen(s->keys[i]));
    return static_cast<int>(w);
}

// Reduces a file value to the one token the store keeps: "A, B" becomes "a". "none" and "disabled"
// become empty, the form for unbound. The cut at 47 characters leaves room for the terminator in a
// 48-byte row.
std::string token_of(const std::string& value) {
    std::string v = value.substr(0, 47);
    const size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    v = bind_lower(bind_trim(v));
    return v == "none" || v == "disabled" ? std::string() : v;
}

// Starting map for a new device: the file's [mapping] row, or the spec default where that row is
// empty.
void fill_map_from(PadBindsStore& st, char (*map)[48]) {
    for (int i = 0; i < inputs(st.spec); i++)
        bind_copy(map[i], 48, st.default_map[i][0] ? st.default_map[i] : def_of(st.spec, i));
}

// The comparison is exact, while load lowers the guids it reads, so callers need to pass
// lower-case guids to find a device again after a reload.
PadBindsDevice* find_dev(PadBindsStore& st, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (PadBindsDevice& d : st.devices)
        if (d.used && std::strcmp(d.guid, guid) == 0) return &d;
    return nullptr;
}

// Finds the device or takes the first free entry. Returns null with nothing changed when all 16
// entries are in use, so callers must check. The new entry copies default_map as it stands now;
// later changes to default_map do not reach it.
PadBindsDevice* alloc_dev(PadBindsStore& st, const char* guid) {
    if (PadBindsDevice* d = find_dev(st, guid)) return d;
    for (PadBindsDevice& d : st.devices)
        if (!d.used) {
            std::memset(&d, 0, sizeof d);
            d.used = 1;
            d.deadzone = st.spec->default_deadzone;
            bind_copy(d.guid, sizeof d.guid, guid ? guid : "");
            fill_map_from(st, d.map);
            return &d;
        }
    return nullptr;
}

// Keys the spec does not name are ignored without an error.
void mapping_line(PadBindsStore& st, char (*map)[48], const std::string& key, const std::string& value) {
    const std::string k = bind_lower(key.substr(0, 31));
    for (int i = 0; i < inputs(st.spec); i++)
        if (k == st.spec->keys[i]) {
            bind_copy(map[i], 48, token_of(value));
            return;
        }
}

// Repairs a direction that duplicates its neighbour. With up = dpdown and down = dpdown, down
// holds its own default, so up goes back to dpup. A deliberate swap, up = dpdown and down = dpup,
// is left alone because neither side holds its own default. Returns whether anything changed, so
// that load knows to write the file.
bool heal(const PadBindsSpec* s, char (*map)[48]) {
    const int first = s->cardinal_first < 0 ? 0 : s->cardinal_first;
    const int end = std::min({inputs(s), 24, first + s->cardinal_count});
    bool changed = false;
    for (int i = first; i < end; i++) {
        if (!map[i][0] || std::strcmp(map[i], def_of(s, i)) == 0) continue;
        for (int j = first; j < end; j++) {
            if (j == i || std::strcmp(map[j], def_of(s, j)) != 0 || std::strcmp(map[i], def_of(s, j)) != 0) continue;
            bind_copy(map[i], 48, def_of(s, i));
            changed = true;
            break;
        }
    }
    return changed;
}

// Gives the lower-cased section name of a header line and an empty string for any other line: "
// [Mapping.AB]" gives "mapping.ab". Lower case is needed because is_owned compares exactly.
std::string owned_header(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] != '[') return {};
    const size_t e = line.find(']', i + 1);
    return bind_lower(line.substr(i + 1, std::min<size_t>(95, e == std::string::npos ? std::string::npos : e - i - 1)));
}

// Sections that render rebuilds from memory. Comments or extra keys added by hand under these
// headers do not survive a write.
bool is_owned(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

// Builds the new file text in two parts: first the foreign lines of the old text, then the owned
// sections from memory. Empty lines of the old text are dropped.
std::string render(PadBindsStore& st, const std::string& old) {
    std::string out;
    bool kept = false, skipping = false;
    for (const std::string& line : bind_split_lines(old)) {
        if (line.empty()) continue;
        // Only a header line changes the skipping state, so everything under an owned header is
        // left out until the next foreign header.
        if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '[')
            skipping = is_owned(owned_header(line));
        if (skipping) continue;
        out += line + "\n";
        kept = true;
    }
    if (!kept && st.spec->seed) out += st.spec->seed;
    const PadBindsSpec* s = st.spec;
    const int w = key_width(s);
    char buf[1200];
    bool any_name = false;
    // Looked up beforehand so that no empty [gamepads] section is written.
    for (const PadBindsDevice& d : st.devices) any_name |= d.used && d.name[0];
    if (any_name) {
        out += "[gamepads]\n";
        for (const PadBindsDevice& d : st.devices)
            if (d.used && d.name[0]) out += std::string(d.guid) + " = " + d.name + "\n";
        out += "\n";
    }
    auto map_lines = [&](const char (*map)[48]) {
        for (int i = 0; i < inputs(s); i++) {
            // An unbound input is written as "none" rather than left out: on reload a missing row
            // would take its default, while "none" is read back as empty.
            std::snprintf(buf, sizeof buf, "%-*s = %s\n", w, s->keys[i], map[i][0] ? map[i] : "none");
            out += buf;
        }
        out += "\n";
    };
    out += "[mapping]\n";
    map_lines(st.default_map);
    for (const PadBindsDevice& d : st.devices) {
        if (!d.used) continue;
        out += "[mapping." + std::string(d.guid) + "]\n";
        std::snprintf(buf, sizeof buf, "%-*s = %d\n%-*s = %d\n", w, "deadzone", clamp100(d.deadzone), w,
                      "name_custom", d.name_custom ? 1 : 0);
        out += buf;
        map_lines(d.map);
    }
    return out;
}

// Sets the store's error on failure and clears it on success. Callers that need memory to match
// the file must roll back themselves, as change() does.
bool write_store(PadBindsStore& st) {
    std::string err;
    if (st.unreadable) {
        bind_copy(st.error, sizeof st.error, std::string(st.path) + " could not be read; left as it is");
        return false;
    }
    // Read again for each write, so that foreign sections edited since the load are kept in their
    // current form.
    std::string old;
    if (bind_file_read(st.path, &old, &err) == BindFileRead::Unreadable || !bind_file_write(st.path, render(st, old), &err)) {
        bind_copy(st.error, sizeof st.error, err);
        return false;
    }
    st.error[0] = '\0';
    return true;
}

// Fills the slot from the file, starting from the spec defaults so that missing rows keep a value.
// Whatever the read gives, the slot ends up loaded; with an unreadable file it holds the defaults
// and write_store refuses to write.
void load(PadBindsStore& st, const char* path) {
    const PadBindsSpec* s = st.spec;
    bind_copy(st.path, sizeof st.path, path && *path ? path : "input.ini");
    for (int i = 0; i < 24; i++) bind_copy(st.default_map[i], 48, i < inputs(s) ? def_of(s, i) : "");
    std::memset(st.devices, 0, sizeof st.devices);
    st.unreadable = 0;
    st.error[0] = '\0';
    std::string text, err;
    const BindFileRead r = bind_file_read(st.path, &text, &err);
    if (r == BindFileRead::Unreadable) {
        st.unreadable = 1;
        bind_copy(st.error, sizeof st.error, err);
    }
    bool probe_hit = false;
    std::string section;
    PadBindsDevice* dev = nullptr;
    for (const std::string& raw : bind_split_lines(text)) {
        const std::string line = bind_trim(raw);
        // Tested before comments and sections are sorted out, so a matching row in any section
        // counts.
        if (s->legacy_probes)
            for (const char* const* p = s->legacy_probes; *p; p++) probe_hit |= line.rfind(*p, 0) == 0;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t e = line.find(']');
            section = bind_lower(line.substr(1, std::min<size_t>(95, e == std::string::npos ? std::string::npos : e - 1)));
            // Cleared at every header, so that rows of a foreign section cannot land in the device
            // read before it.
            dev = nullptr;
            // The name after "mapping." must be 1 to 39 characters long to fit the guid field with
            // its terminator; the rows under any other length are ignored.
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8 && section.size() - 8 <= 39)
                dev = alloc_dev(st, section.c_str() + 8);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = bind_trim(line.substr(0, eq)), value = bind_trim(line.substr(eq + 1));
        if (section == "mapping") {
            mapping_line(st, st.default_map, key, value);
        } else if (dev) {
            const std::string k = bind_lower(key.substr(0, 31));
            if (k == "deadzone") dev->deadzone = clamp100(std::atoi(value.c_str()));
            else if (k == "name_custom") dev->name_custom = std::atoi(value.c_str()) != 0;
            else if (k == "name") { if (!dev->name[0]) bind_copy(dev->name, 64, value); }
            else mapping_line(st, dev->map, key, value);
        } else if (section == "gamepads") {
            if (PadBindsDevice* d = alloc_dev(st, bind_lower(key.substr(0, 39)).c_str())) bind_copy(d->name, 64, value);
        }
    }
    // Runs after the whole file is read, because heal compares rows with each other and needs the
    // final values.
    bool healed = heal(s, st.default_map);
    for (PadBindsDevice& d : st.devices)
        if (d.used) healed |= heal(s, d.map);
    const bool probes = s->legacy_probes && *s->legacy_probes;
    // Writes back in three cases: the file is missing, heal changed a row, or no line starts with
    // a legacy probe. For the PSX spec the last case means a file without "ls_" or "rs_" rows,
    // which then gains them with their defaults.
    if (!st.unreadable && (r == BindFileRead::Missing || healed || (probes && !probe_hit))) write_store(st);
    st.loaded = 1;
}

// Returns the slot of this spec, claiming a free one if needed, or null when desc is null or the
// table is full. Slots are matched by the address of the spec, not its contents. A null path loads
// again on every call, since there is nothing to compare with the stored one.
PadBindsStore* store_for(const PadBindsSpec* desc, const char* path, bool force_reload = false) {
    if (!desc) return nullptr;
    PadBindsStore* st = nullptr;
    for (PadBindsStore& c : s_stores)
        if (c.spec == desc) st = &c;
    if (!st) {
        for (PadBindsStore& c : s_stores)
            if (!c.spec) {
                std::memset(&c, 0, sizeof c);
                c.spec = desc;
                st = &c;
                break;
            }
        if (!st) {
            std::fprintf(stderr, "[pad_binds] no free store for spec %p — raise VUI_PAD_MAX_STORES\n",
                         static_cast<const void*>(desc));
            return nullptr;
        }
    }
    if (force_reload || !st->loaded || !path || !st->path[0] || std::strcmp(st->path, path) != 0) load(*st, path);
    return st;
}

// Applies `edit`; when the file does not take the change, memory goes back to its state before.
template <typename F>
void change(const PadBindsSpec* desc, const char* path, F edit) {
    PadBindsStore* st = store_for(desc, path);
    if (!st) return;
    // A full copy by value, about 26 KB on the stack, taken before the edit so that a device added
    // by a failed edit disappears again too.
    PadBindsStore before = *st;
    // An edit that returns false must not have changed anything, because nothing is written or
    // restored here.
    if (!edit(*st)) return;
    if (!write_store(*st)) {
        // Saved first, because restoring the snapshot also brings back the old error text.
        const std::string err = st->error;
        *st = before;
        bind_copy(st->error, sizeof st->error, err);
    }
}

}  // namespace

// The address of this object identifies its store, so pass this one object everywhere; a copy with
// the same contents would claim a second slot.
const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};

// Reads the file again even if this path is already loaded.
void vui_pad_binds_init(const PadBindsSpec* desc, const char* path) { store_for(desc, path, true); }

void vui_pad_binds_remember(const PadBindsSpec* desc, const char* path, const char* guid, const char* name,
                            int deadzone) {
    if (!guid || !*guid) return;
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = alloc_dev(st, guid);
        if (!d) return false;
        // A name the user chose is kept over the one the pad reports; an unusable name never
        // replaces anything.
        if (!unusable(name) && (!d->name_custom || !d->name[0])) bind_copy(d->name, 64, name);
        // A negative deadzone means leave the stored one alone.
        if (deadzone >= 0) d->deadzone = deadzone > 100 ? 100 : deadzone;
        return true;
    });
}

void vui_pad_binds_save_profile(const PadBindsSpec* desc, const char* path, const char* guid, const char* name,
                                int custom, int deadzone) {
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = alloc_dev(st, guid);
        if (!d) return false;
        if (name && *name) bind_copy(d->name, 64, name);
        // The custom flag is always taken from the caller, even when an empty name leaves the old
        // name in place.
        d->name_custom = custom != 0;
        // Here a negative deadzone selects the spec default, unlike in vui_pad_binds_remember,
        // where it keeps the stored value.
        d->deadzone = clamp100(deadzone < 0 ? st.spec->default_deadzone : deadzone);
        return true;
    });
}

void vui_pad_binds_rename(const PadBindsSpec* desc, const char* path, const char* guid, const char* name) {
    if (!name || !*name) return;
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = alloc_dev(st, guid);
        if (!d) return false;
        bind_copy(d->name, 64, name);
        // Marks the name as chosen, which stops vui_pad_binds_remember from replacing it.
        d->name_custom = 1;
        return true;
    });
}

void vui_pad_binds_delete(const PadBindsSpec* desc, const char* path, const char* guid) {
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = find_dev(st, guid);
        if (!d) return false;
        // Clearing used frees the entry for the next new device, and the next render leaves out
        // its section and name. An unknown guid causes no write.
        std::memset(d, 0, sizeof *d);
        return true;
    });
}

void vui_pad_binds_set(const PadBindsSpec* desc, const char* path, const char* guid, int input, int kind, int code,
                       int sign) {
    if (!guid || !*guid || !desc || input < 0 || input >= inputs(desc)) return;
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = alloc_dev(st, guid);
        if (!d) return false;
        // Cleared first, so a kind other than 1 or 2, or a button SDL has no name for, leaves the
        // input unbound.
        d->map[input][0] = '\0';
        if (kind == 1) {
            const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
            if (n) bind_copy(d->map[input], 48, n);
        } else if (kind == 2) {
            const char* n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
            char tok[32];
            // The direction becomes a suffix: the left stick's vertical axis with sign -1 gives
            // "lefty-". A sign of 0 counts as plus.
            std::snprintf(tok, sizeof tok, "%s%c", n ? n : "axis", sign < 0 ? '-' : '+');
            bind_copy(d->map[input], 48, tok);
        }
        return true;
    });
}

void vui_pad_binds_reset(const PadBindsSpec* desc, const char* path, const char* guid) {
    change(desc, path, [&](PadBindsStore& st) {
        PadBindsDevice* d = alloc_dev(st, guid);
        if (!d) return false;
        // Takes the spec defaults directly, not the file's [mapping] rows that a new device starts
        // from. Name and deadzone stay as they are.
        for (int i = 0; i < inputs(st.spec); i++) bind_copy(d->map[i], 48, def_of(st.spec, i));
        return true;
    });
}

void vui_pad_binds_label(const PadBindsSpec* desc, const char* path, const char* guid, int input, char* out,
                         int out_size) {
    if (!out || out_size <= 0) return;
    PadBindsStore* st = store_for(desc, path);
    const char* text = "(unbound)";
    if (st && input >= 0 && input < inputs(desc)) {
        const PadBindsDevice* d = find_dev(*st, guid);
        if (d && d->map[input][0]) text = d->map[input];
        else if (st->default_map[input][0]) text = st->default_map[input];
        else if (*def_of(desc, input)) text = def_of(desc, input);
    }
    bind_copy(out, static_cast<size_t>(out_size), text);
}

int vui_pad_binds_known_count(const PadBindsSpec* desc, const char* path) {
    PadBindsStore* st = store_for(desc, path);
    int n = 0;
    if (st)
        for (const PadBindsDevice& d : st->devices) n += d.used ? 1 : 0;
    return n;
}

int vui_pad_binds_known_at(const PadBindsSpec* desc, const char* path, int index, char* guid_out, int guid_size,
                           char* name_out, int name_size) {
    PadBindsStore* st = store_for(desc, path);
    if (!st || index < 0) return 0;
    for (const PadBindsDevice& d : st->devices) {
        // The index counts down only on used entries, since the first test short-circuits: with
        // entries 0, 2 and 5 in use, index 1 gives entry 2. Indices can therefore shift after a
        // delete or a reload.
        if (!d.used || index-- != 0) continue;
        if (guid_out && guid_size > 0) bind_copy(guid_out, static_cast<size_t>(guid_size), d.guid);
        if (name_out && name_size > 0) {
            std::string n = d.name;
            // Builds a display name when none is usable, ending in the last 8 characters of the
            // guid so that two unnamed pads can be told apart. Nothing is stored.
            if (unusable(d.name)) {
                const size_t len = std::strlen(d.guid);
                n = len < 8 ? "Controller" : std::string("Controller \xE2\x80\xA6") + (d.guid + len - 8);
            }
            bind_copy(name_out, static_cast<size_t>(name_size), n);
        }
        return 1;
    }
    return 0;
}

void vui_pad_binds_name(const PadBindsSpec* desc, const char* path, const char* guid, char* out, int out_size) {
    if (!out || out_size <= 0) return;
    PadBindsStore* st = store_for(desc, path);
    const PadBindsDevice* d = st ? find_dev(*st, guid) : nullptr;
    // Gives the stored name as it is, empty for an unknown device, without the substitute that
    // vui_pad_binds_known_at builds.
    bind_copy(out, static_cast<size_t>(out_size), d ? d->name : "");
}

int vui_pad_binds_name_is_custom(const PadBindsSpec* desc, const char* path, const char* guid) {
    PadBindsStore* st = store_for(desc, path);
    const PadBindsDevice* d = st ? find_dev(*st, guid) : nullptr;
    return d && d->name_custom ? 1 : 0;
}

int vui_pad_binds_deadzone(const PadBindsSpec* desc, const char* path, const char* guid) {
    // Needed before the last line, which reads the default from desc when the device is unknown.
    if (!desc) return 0;
    PadBindsStore* st = store_for(desc, path);
    const PadBindsDevice* d = st ? find_dev(*st, guid) : nullptr;
    return d ? clamp100(d->deadzone) : desc->default_deadzone;
}

// Looks only at slots already claimed and loads nothing, so a spec not used so far gives an empty
// text. The pointer goes into the slot, and the next write or load can change the text.
const char* vui_pad_binds_error(const PadBindsSpec* desc) {
    for (const PadBindsStore& c : s_stores)
        if (c.spec == desc) return c.error;
    return "";
}

// Puts file_name in the folder of base: "saves/psx/input.ini" with "pads.ini" gives
// "saves/psx/pads.ini". Both slash kinds count as separators, and a base that is null or has no
// folder gives file_name alone.
void vui_pad_binds_sibling_path(const char* base, const char* file_name, char* out, int out_size) {
    if (!out || out_size <= 0) return;
    if (!file_name || !*file_name) {
        out[0] = '\0';
        return;
    }
    std::string dir;
    if (base) {
        const char* a = std::strrchr(base, '/');
        const char* b = std::strrchr(base, '\\');
        const char* sep = a > b ? a : b;
        if (sep) dir.assign(base, static_cast<size_t>(sep - base + 1));
    }
    bind_copy(out, static_cast<size_t>(out_size), dir + file_name);
}

// Zeroing also clears each spec pointer, which frees every slot; the next call claims one and
// reads its file anew.
void vui_pad_binds_forget_all(void) { std::memset(s_stores, 0, sizeof s_stores); }

// This and the wrappers below all pass the address of kPsxPadSpec, so they share one store.
void vui_psx_pad_binds_init(const char* path) { vui_pad_binds_init(&kPsxPadSpec, path); }
void vui_psx_pad_binds_label(const char* path, const char* guid, int input, char* out, int out_size) {
    vui_pad_binds_label(&kPsxPadSpec, path, guid, input, out, out_size);
}
void vui_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int code, int sign) {
    vui_pad_binds_set(&kPsxPadSpec, path, guid, input, kind, code, sign);
}
void vui_psx_pad_binds_reset(const char* path, const char* guid) { vui_pad_binds_reset(&kPsxPadSpec, path, guid); }
void vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    vui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}
void vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone) {
    vui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, custom, deadzone);
}
void vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    vui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}
void vui_psx_pad_binds_delete(const char* path, const char* guid) { vui_pad_binds_delete(&kPsxPadSpec, path, guid); }
int vui_psx_pad_binds_known_count(const char* path) { return vui_pad_binds_known_count(&kPsxPadSpec, path); }
int vui_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out,
                               int name_size) {
    return vui_pad_binds_known_at(&kPsxPadSpec, path, index, guid_out, guid_size, name_out, name_size);
}
void vui_psx_pad_binds_name(const char* path, const char* guid, char* out, int out_size) {
    vui_pad_binds_name(&kPsxPadSpec, path, guid, out, out_size);
}
int vui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return vui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int vui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return vui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}

// Hands out a table with static lifetime that registers the whole slot array as settings state.
// count must not be null.
const PsxStateRecord* launcher_pad_binds_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_pad_binds.stores", s_stores, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
