// Start-from scan and hand-over (see the header).
#include "launcher/services/psx_start_from.h"
#include "launcher/services/services_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;

namespace {

// Lists the save states and replays under a saves root as start entries, and turns the one the
// player picks into two environment variables. The scan gathers candidates by file name, lets the
// newest state (or, with no state, the newest slot replay) fix the BIOS and CRC, and only then
// builds entries, states ahead of replays. Files that fail a check are left out without an error.
// The model holds the list and the choice between load and apply, while g_set_by_us carries from
// one apply to the next which variables were exported here.
constexpr uint32_t kStateMagic = 0x50535842u;  // "BXSP"
// Applies to states and replays separately, so one scan yields at most 48 entries.
constexpr int kPerKind = 24;
// 16 MiB. It bounds the buffer that read_replay sizes from a length stated in the file itself, so
// the test must come before the second read.
constexpr uint32_t kMaxPayload = 16u << 20;
// The replay format's power-on start and its markers (kind 3 is the END marker).
constexpr uint32_t kTagPowerOn = 0x00000306u, kTagMarker = 0x80000110u, kTagThumb = 0x80000304u,
                   kTagLabel = 0x80000305u, kTagProduct = 0x80000308u;

// Indexed like the PsxStartVar pair: 0 for PSX_LOAD_SLOT, 1 for PSX_REPLAY_FILE. True only between
// a setenv here and the matching unsetenv.
bool g_set_by_us[2];

// A file whose name matched. The slot is the number as written in the name, which runs from 0 to
// 11 for states but from 1 to 12 for replays; header_hash is filled for states only.
struct Found {
    std::string bios, path;
    uint32_t crc = 0, header_hash = 0;
    int disc = 0, slot = 0;
    int64_t time = 0;
};

// The caller guarantees four readable bytes. The top byte is cast before its shift because it
// would otherwise promote to a signed int, which 0x80 << 24 does not fit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Returns at most max bytes from the start of the file. A shorter vector means a short file, and
// an empty one also covers a file that could not be opened, so callers test the size before they
// index.
std::vector<uint8_t> read_head(const std::string& path, size_t max) {
    std::vector<uint8_t> b(max);
    // A FIFO planted under a slot's name must not stall the scan.
    std::FILE* f = psx_fopen_regular_file(path.c_str());
    b.resize(f ? std::fread(b.data(), 1, max, f) : 0);
    if (f) std::fclose(f);
    return b;
}

// "<base>_<hex>[_disc<n>]_slot<nn><ext>", the whole name: crc, disc (0 without the disc form) and
// slot, or false.
bool match_name(const std::string& name, const char* base, const char* ext, uint32_t* crc, int* disc, int* slot) {
    // The doubled percent signs survive snprintf as scanf directives: "state" and ".pst" give
    // "state_%8X_disc%d_slot%2d.pst%n". The %n stores the number of characters consumed and does
    // not count in sscanf's result.
    char fmt_disc[64], fmt_plain[64];
    std::snprintf(fmt_disc, sizeof fmt_disc, "%s_%%8X_disc%%d_slot%%2d%s%%n", base, ext);
    std::snprintf(fmt_plain, sizeof fmt_plain, "%s_%%8X_slot%%2d%s%%n", base, ext);
    unsigned c = 0;
    int d = 0, s = 0, used = -1;
    // Once the three numbers are read sscanf returns 3 even if the extension differs, but then %n
    // is not reached and used stays -1. Comparing it with the length also refuses trailing text,
    // as in "state_1A2B3C4D_disc1_slot03.pst.bak".
    if (std::sscanf(name.c_str(), fmt_disc, &c, &d, &s, &used) == 3 && used == (int)name.size() && d >= 1) {
        *crc = c, *disc = d, *slot = s;
        return true;
    }
    // Cleared again because the first attempt sets it when the whole name fits but the disc number
    // is below 1.
    used = -1;
    if (std::sscanf(name.c_str(), fmt_plain, &c, &s, &used) == 2 && used == (int)name.size()) {
        *crc = c, *disc = 0, *slot = s;
        return true;
    }
    return false;
}

// Whole seconds; a failed stat gives 0, so such a file ranks like one from 1970.
int64_t mtime_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (int64_t)st.st_mtime : 0;
}

// Needs a size of at least 1. It stops at size - 1 or 95 bytes, whichever is less, and turns
// control bytes into spaces so that text recorded inside a replay stays on one line.
void copy_label(char* dst, size_t size, const std::string& text) {
    size_t n = 0;
    for (; n + 1 < size && n < 95 && n < text.size(); ++n) {
        const unsigned char c = (unsigned char)text[n];
        dst[n] = (c < 32 || c == 127) ? ' ' : (char)c;
    }
    dst[n] = '\0';
}

// Cuts at size - 1 characters without telling the caller.
void copy_text(char* dst, size_t size, const std::string& text) { std::snprintf(dst, size, "%s", text.c_str()); }

// The picture lies beside the state, with the last four characters of the name replaced: "x.pst"
// leads to "x.thumb". The entry's thumbnail fields stay zero unless every check passes.
void state_thumbnail(const std::string& state_path, LauncherStartEntry* e) {
    std::string t = state_path.size() < 4 ? state_path + ".thumb"
                                          : state_path.substr(0, state_path.size() - 4) + ".thumb";
    const std::vector<uint8_t> h = read_head(t, 12);
    if (h.size() < 12 || std::memcmp(h.data(), "PSTH", 4) != 0) return;
    const uint32_t w = le32(&h[4]), ht = le32(&h[8]);
    if (w < 1 || w > 512 || ht < 1 || ht > 512) return;
    std::error_code ec;
    const auto size = fs::file_size(t, ec);
    // Four bytes per pixel follow the 12-byte header, so a 160 by 120 picture needs 76812 bytes.
    // Only the file's length is tested here; the pixels are not read.
    if (ec || size < (uint64_t)w * ht * 4 + 12 || t.size() >= sizeof e->thumb_path) return;
    copy_text(e->thumb_path, sizeof e->thumb_path, t);
    e->thumb_offset = 12, e->thumb_width = w, e->thumb_height = ht;
}

// The thumbnail offset counts from the start of the file to the first pixel, and a width of 0
// means there is none. A separate has_hash is needed because 0 could be a real hash.
struct ReplayInfo {
    uint32_t frames = 0;
    bool finished = false, power_on = false, has_hash = false;
    uint32_t hash = 0;
    std::string label;
    uint32_t thumb_offset = 0, thumb_w = 0, thumb_h = 0;
};

// Checks the fixed 28-byte header first, then rereads the file up to the end of the stated payload
// and walks its records. Fields filled before a failure stay in r, so r counts only when the
// answer is true.
bool read_replay(const std::string& path, ReplayInfo* r) {
    std::vector<uint8_t> h = read_head(path, 28);
    // Eight bytes take in the literal's closing zero, so a longer tag that begins the same way
    // fails.
    if (h.size() < 28 || std::memcmp(h.data(), "PSXRTI3", 8) != 0 || le32(&h[8]) != 3) return false;
    r->frames = le32(&h[16]);
    const uint32_t payload = le32(&h[24]);
    if (r->frames < 1 || r->frames > 1000000 || payload % 4 || payload > kMaxPayload) return false;
    const std::vector<uint8_t> all = read_head(path, 28 + (size_t)payload);
    if (all.size() < 28 + (size_t)payload) return false;
    const size_t total = 28 + (size_t)payload;
    // Each record is a tag and a length of four bytes each, then data padded to a multiple of
    // four: a length of 5 occupies 8 data bytes and the next record starts 16 bytes on.
    for (size_t at = 28; at + 8 <= total;) {
        const uint32_t tag = le32(&all[at]), len = le32(&all[at + 4]);
        const size_t padded = ((size_t)len + 3) & ~(size_t)3;
        // The length is tested by itself first because, with a 32-bit size_t, rounding up a length
        // near 4 GiB would wrap to a small number and pass the second test.
        if (len > total || at + 8 + padded > total) return false;
        const uint8_t* p = &all[at + 8];
        if (tag == kTagPowerOn) {
            r->power_on = true;
        } else if (tag == kTagMarker && len == 8) {
            if (p[4] == 3) r->finished = true;
        } else if (tag == kTagThumb && len >= 4) {
            // Width and height are 16 bits each here and the pixels follow at once, so the first
            // pixel lies 8 + 4 = 12 bytes after the record's start.
            const uint32_t w = p[0] | p[1] << 8, ht = p[2] | p[3] << 8;
            if (w >= 1 && w <= 512 && ht >= 1 && ht <= 512 && len >= (uint64_t)w * ht * 4 + 4)
                r->thumb_offset = (uint32_t)at + 12, r->thumb_w = w, r->thumb_h = ht;
        } else if (tag == kTagLabel) {
            r->label.assign(reinterpret_cast<const char*>(p), std::min<size_t>(len, 1023));
            // Without a zero byte find answers npos, and substr then keeps the whole label.
            r->label = r->label.substr(0, r->label.find('\0'));
        } else if (tag == kTagProduct) {
            const std::string text(reinterpret_cast<const char*>(p), len);
            // Only a key at the start of a line counts, so "xcodegen=" is passed over. The first
            // one followed by a readable number wins; 8 is the length of "codegen=".
            for (size_t k = text.find("codegen="); k != std::string::npos; k = text.find("codegen=", k + 1)) {
                if (k != 0 && text[k - 1] != '\n') continue;
                const TextNumber n = text_read_hex(std::string_view(text).substr(k + 8));
                const unsigned long v = n.value;
                if (n.used) {
                    r->has_hash = true, r->hash = (uint32_t)v;
                    break;
                }
            }
        }
        at += 8 + padded;
    }
    return true;
}

// Files written within the same second tie on time, and the path then keeps their order the same
// from scan to scan.
bool newest_first(const LauncherStartEntry& a, const LauncherStartEntry& b) {
    if (a.time != b.time) return a.time > b.time;
    return std::strcmp(a.path, b.path) < 0;
}

// Keeps the newest kPerKind and answers how many were dropped.
uint32_t keep_newest(std::vector<LauncherStartEntry>& v) {
    std::stable_sort(v.begin(), v.end(), newest_first);
    const uint32_t dropped = v.size() > (size_t)kPerKind ? (uint32_t)(v.size() - kPerKind) : 0;
    if (dropped) v.resize(kPerKind);
    return dropped;
}

// A missing folder gives an empty list, and an error during the walk ends it with what was found
// so far. Links to regular files are included, since the test follows them. Sorting is needed
// because directory order is unspecified.
std::vector<fs::path> regular_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The runtime's BIOS folders: "openbios" for the built-in minimal kernel, "scph1001", and
// "bios_<checksum>" for any other image the player named.
std::vector<std::string> bios_folders(const fs::path& saves) {
    // These two are listed without a test that they exist; regular_files finds nothing in a
    // missing one.
    std::vector<std::string> out{"scph1001", "openbios"};
    std::error_code ec;
    for (fs::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Five characters of prefix and eight hex digits make 13, as in "bios_1A2B3C4D".
        if (name.size() != 13 || name.compare(0, 5, "bios_") != 0 || !it->is_directory(ec)) continue;
        if (text_is_hex(std::string_view(name).substr(5))) out.push_back(name);
    }
    // Leaves the two fixed names in front. Folder order matters to the scan, where the first of
    // two equally new files gives the identity.
    std::sort(out.begin() + 2, out.end());
    return out;
}

// A size that cannot be read counts as empty.
bool non_empty(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return !ec && n >= 1;
}

}  // namespace

// Finds the hash by searching the first 2047 bytes of the header as text, so a definition further
// down is not seen. The output is written only when the answer is 1.
int psx_start_codegen_hash(const char* folder, uint32_t* hash) {
    if (!folder || !hash) return 0;
    const std::vector<uint8_t> b = read_head((fs::path(folder) / "overlay_codegen_hash.h").string(), 2047);
    const std::string text(b.begin(), b.end());
    static const char kName[] = "PSX_OVERLAY_CODEGEN_HASH";
    for (size_t k = text.find(kName); k != std::string::npos; k = text.find(kName, k + 1)) {
        const size_t after = k + sizeof kName - 1;
        // A blank must follow the name, so that a longer name with the same beginning is not taken
        // for it.
        if (after >= text.size() || (text[after] != ' ' && text[after] != '\t')) continue;
        const TextNumber n = text_read_hex(std::string_view(text).substr(after));
        const unsigned long v = n.value;
        if (n.used > 2) {
            *hash = (uint32_t)v;
            return 1;
        }
    }
    return 0;
}

// Returns the number of entries written, at most `capacity`. A null or empty folder, a null `out`
// or a capacity below 1 gives 0, but a non-null `summary` is filled even then, because both
// returns go through finish.
int psx_start_scan(const char* saves_dir, const char* base_dir, LauncherStartEntry* out, int capacity,
                   uint32_t summary[4]) {
    uint32_t build_hash = 0;
    const bool have_hash = psx_start_codegen_hash(base_dir, &build_hash) == 1;
    uint32_t sum[4] = {have_hash ? 1u : 0u, 0, 0, 0};
    auto finish = [&](int n) {
        if (summary) std::memcpy(summary, sum, sizeof sum);
        return n;
    };
    if (!saves_dir || !*saves_dir || !out || capacity <= 0) return finish(0);
    const fs::path saves(saves_dir);

    std::vector<Found> states, slot_replays;
    for (const std::string& bios : bios_folders(saves)) {
        for (const fs::path& p : regular_files(saves / bios)) {
            const std::string name = p.filename().string();
            Found f;
            f.bios = bios, f.path = p.string(), f.time = mtime_of(p);
            if (match_name(name, "state", ".pst", &f.crc, &f.disc, &f.slot)) {
                if (f.slot < 0 || f.slot > 11 || !non_empty(p)) continue;
                // The first 36 bytes must be present and start with the magic number; the hash of
                // the build that wrote the state sits at offset 16.
                const std::vector<uint8_t> h = read_head(f.path, 36);
                if (h.size() < 36 || le32(h.data()) != kStateMagic) continue;
                f.header_hash = le32(&h[16]);
                states.push_back(f);
            } else if (match_name(name, "replay", ".psxrpl", &f.crc, &f.disc, &f.slot)) {
                // Only the name is judged here. The content is read in add_replay once the
                // identity is known, so another game's slot replays are not parsed.
                if (f.slot >= 1 && f.slot <= 12) slot_replays.push_back(f);
            }
        }
    }
    // The identity is the newest state's (else the newest slot replay's) BIOS and CRC.
    const std::vector<Found>& lead = states.empty() ? slot_replays : states;
    // Points into one of the two vectors, so neither may grow after this. The strict comparison
    // keeps the first of equal times.
    const Found* id = nullptr;
    for (const Found& f : lead)
        if (!id || f.time > id->time) id = &f;
    // With no state and no slot replay there is no identity and this is always false, yet the
    // "replays" folder is still listed.
    auto same_identity = [&](const Found& f) { return id && f.bios == id->bios && f.crc == id->crc; };

    std::vector<LauncherStartEntry> st, rp;
    for (const Found& f : states) {
        if (!same_identity(f)) {
            // Counts states only; slot replays with another identity drop out uncounted.
            ++sum[1];
            continue;
        }
        // A path that does not fit is left out, since a shortened one would name another file.
        if (f.path.size() >= sizeof(LauncherStartEntry::path)) continue;
        LauncherStartEntry e{};
        e.kind = 1, e.slot = f.slot, e.disc_number = f.disc, e.time = f.time;
        std::snprintf(e.label, sizeof e.label, "Slot %d", f.slot + 1);
        copy_text(e.path, sizeof e.path, f.path);
        state_thumbnail(f.path, &e);
        // 0 means this build's hash is unknown, 1 that the state carries the same hash, 2 that it
        // carries a different one.
        e.build_match = !have_hash ? 0 : (f.header_hash == build_hash ? 1 : 2);
        st.push_back(e);
    }
    sum[2] = keep_newest(st);

    // `slot_file` is null for a file from the "replays" folder. Files that are empty, malformed or
    // too long in path are dropped without being counted.
    auto add_replay = [&](const fs::path& p, const Found* slot_file) {
        ReplayInfo r;
        if (!non_empty(p) || !read_replay(p.string(), &r) || p.string().size() >= sizeof(LauncherStartEntry::path))
            return;
        LauncherStartEntry e{};
        const std::string name = p.filename().string();
        // Slot replays count from 1 in their names, so one is taken off to match the states'
        // zero-based slot; -1 marks a replay that belongs to no slot.
        e.kind = 2, e.slot = slot_file ? slot_file->slot - 1 : -1, e.disc_number = slot_file ? slot_file->disc : 0;
        e.frames = r.frames, e.finished = r.finished ? 1 : 0, e.time = mtime_of(p);
        e.from_power_on = r.power_on ? 1 : 0;
        // The ending ".partial.psxrpl" is 15 characters long, and a name made of nothing else also
        // qualifies.
        e.partial = name.size() >= 15 && name.compare(name.size() - 15, 15, ".partial.psxrpl") == 0;
        copy_text(e.path, sizeof e.path, p.string());
        if (r.thumb_w) {
            copy_text(e.thumb_path, sizeof e.thumb_path, p.string());
            e.thumb_offset = r.thumb_offset, e.thumb_width = r.thumb_w, e.thumb_height = r.thumb_h;
        }
        // Stays 0 also when the replay carries no hash of its own.
        e.build_match = (have_hash && r.has_hash) ? (r.hash == build_hash ? 1 : 2) : 0;
        // A slot replay is labelled by its number. Another takes its recorded label, or else the
        // file name less the seven characters of ".psxrpl", so "run1.psxrpl" shows as "run1".
        if (slot_file) std::snprintf(e.label, sizeof e.label, "Replay %d", slot_file->slot);
        else copy_label(e.label, sizeof e.label, !r.label.empty() ? r.label : name.substr(0, name.size() - 7));
        rp.push_back(e);
    };
    // No identity test is made for this folder: its replays are listed whichever game or BIOS the
    // states belong to.
    for (const fs::path& p : regular_files(saves / "replays")) {
        const std::string name = p.filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".psxrpl") == 0) add_replay(p, nullptr);
    }
    for (const Found& f : slot_replays)
        if (same_identity(f)) add_replay(f.path, &f);
    sum[3] = keep_newest(rp);

    // When the capacity is short, replays are cut before states, and the oldest of a kind first.
    int n = 0;
    for (const auto* list : {&st, &rp})
        for (const LauncherStartEntry& e : *list)
            if (n < capacity) out[n++] = e;
    return finish(n);
}

// The static array is overwritten by the next call. A null base_dir stands for the working folder
// when the saves path is built, but is passed on as null to the scan, which then has no build
// hash.
void psx_start_from_load(LauncherModel* m, const char* base_dir, const char* saves_dir) {
    if (!launcher_model_start_from_available(m)) return;
    static LauncherStartEntry entries[LAUNCHER_START_ENTRIES];
    const std::string saves =
        saves_dir && *saves_dir ? std::string(saves_dir) : (fs::path(base_dir ? base_dir : ".") / "saves").string();
    uint32_t summary[4] = {};
    const int n = psx_start_scan(saves.c_str(), base_dir, entries, LAUNCHER_START_ENTRIES, summary);
    launcher_model_set_start_entries(m, entries, n, summary);
}

// Both values are emptied first, so at most one is filled: the choice is either a state or a
// replay.
void psx_start_from_vars(const LauncherModel* m, int clear, PsxStartVar out[2]) {
    out[0].name = "PSX_LOAD_SLOT", out[1].name = "PSX_REPLAY_FILE";
    out[0].value[0] = out[1].value[0] = '\0';
    if (clear) return;
    int slot = -1;
    const char* path = nullptr;
    const int kind = launcher_model_start_handover(m, &slot, &path);
    // The runtime numbers slots from 1 as the player does; the entry keeps the file's index.
    if (kind == 1 && slot >= 0) std::snprintf(out[0].value, sizeof out[0].value, "%d", slot + 1);
    // A path too long for the value is dropped whole, which leaves the variable empty.
    if (kind == 2 && path && std::strlen(path) < sizeof out[1].value)
        std::snprintf(out[1].value, sizeof out[1].value, "%s", path);
}

// Going from a slot to a replay sets one variable and removes the other in the same call. A chosen
// value replaces whatever the environment held under that name.
void psx_start_from_apply(const LauncherModel* m, int clear) {
    PsxStartVar vars[2];
    psx_start_from_vars(m, clear, vars);
    for (int i = 0; i < 2; ++i) {
        if (vars[i].value[0]) {
            ::setenv(vars[i].name, vars[i].value, 1);
            g_set_by_us[i] = true;
        } else if (g_set_by_us[i]) {
            ::unsetenv(vars[i].name);
            g_set_by_us[i] = false;
        }
    }
}

// The table is static, so the returned pointer stays valid; `count` must not be null.
const PsxStateRecord* psx_start_from_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("psx_start_from.set_by_us", g_set_by_us, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
