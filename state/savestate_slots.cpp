// Save-state slots, files and thumbnails: where each slot's files live (scoped by BIOS, disc and
// mod content plan), the one-time move of older unscoped files, slot reads and writes, and the
// 128 x 96 thumbnail beside each state. Main thread at start-up, emulation thread after.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exec/irq_delivery.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "core/crc32.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "platform/text_number.h"

namespace {

// Everything the slot functions share sits in one instance. Configuration, disc scope and content
// scope each fill their own fields, and savestate_slot_file reads them again on each call, so a
// change of scope renames all slots at once without touching a file.
struct SlotState {
    bool configured = false;
    uint32_t bios = 0, entry = 0;
    std::string root, token, folder;
    uint32_t openbios_wordsum = 0;
    int disc = 0;
    std::string disc_token;
    int roster[8] = {};
    int roster_count = 0;
    // Either empty or "_mods_" plus the 64-digit digest; it goes into the file name as it is.
    std::string content_token;
    // Starts true because playing without mods needs no digest; a malformed digest turns it false
    // and makes all slots unusable.
    bool content_valid = true;
    // Kept for savestate_title_blocked to report; slot_usable does not look at it.
    bool title_blocked = false;
};
SlotState s;

// Stored low byte first, so a thumbnail file begins with the bytes 50 53 54 48.
constexpr uint32_t kThumbMagic = 0x48545350u;  // "PSTH"
// 128 * 96 = 12288 pixels, which at four bytes each makes 49152 bytes after the header.
constexpr size_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
// Checked before the read buffer is allocated, so an oversized file cannot demand memory of its
// own size.
constexpr size_t kMaxSlotFile = 16u * 1024 * 1024;

// Every missing parent, then the path; errors surface at the next file operation.
void make_dirs(const std::string& path) {
    // Starts at 1 so a leading slash is not taken for a folder: "/a/b" makes "/a" here and "/a/b"
    // after the loop. A folder that already exists only makes mkdir fail, which is ignored.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') ::mkdir(path.substr(0, i).c_str(), 0755);
    if (!path.empty()) ::mkdir(path.c_str(), 0755);
}

// A missing path, a folder, a device and an empty file all give false. mtime is written only on
// true, so callers must not read it otherwise.
bool file_size_positive(const char* path, time_t* mtime = nullptr) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (mtime) *mtime = st.st_mtime;
    return true;
}

// Disc 2 gives "_disc2"; zero and negative numbers give an empty token, which leaves the name
// without a disc part.
std::string disc_token_of(int disc) { return disc > 0 ? "_disc" + std::to_string(disc) : std::string(); }

bool is_hex_digest(const char* d) {
    return std::strlen(d) == 64 && text_is_hex(d, true);
}

// state_<1-8 hex>_slot<2 digits>.pst, nothing else: the only layout older builds wrote.
bool legacy_name(const char* n) {
    if (std::strncmp(n, "state_", 6) != 0) return false;
    const char* p = n + 6;
    int hex = 0;
    while (text_hex_digit(p[hex]) >= 0) ++hex;
    // The hex run has to end exactly where "_slot" begins, so a name with a disc or mods token
    // between them is never taken for an old one.
    if (hex < 1 || hex > 8) return false;
    p += hex;
    // For state_80010000_slot03.pst, p now points at "_slot03.pst". The checks run left to right
    // and stop at the first mismatch, so p[6] and p + 7 are reached only when the characters
    // before them exist.
    return std::strncmp(p, "_slot", 5) == 0 && std::isdigit((unsigned char)p[5]) &&
           std::isdigit((unsigned char)p[6]) && std::strcmp(p + 7, ".pst") == 0;
}

// Sorts old files from the root into one folder per BIOS, going by the header inside each file.
// The marker file makes this happen once per root.
void migrate_legacy(const std::string& root, uint32_t openbios) {
    const std::string marker = root + "/.pst_bios_isolated";
    if (root.empty() || file_size_positive(marker.c_str())) return;
    struct stat st;
    // file_size_positive is false for an empty marker, so this second look makes anything existing
    // under that name count as already migrated.
    if (::stat(marker.c_str(), &st) == 0) return;
    // A root that does not exist yet is created here, so the marker can be written even when there
    // is nothing to move.
    make_dirs(root);
    int moved = 0, skipped = 0;
    if (DIR* d = ::opendir(root.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string from = root + "/" + e->d_name;
            if (!legacy_name(e->d_name) || ::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // The default destination: a file that cannot be opened, is shorter than 12 bytes, or
            // has another version or BIOS value goes here.
            const char* sub = "scph1001";
            if (FILE* f = std::fopen(from.c_str(), "rb")) {
                uint8_t h[12];
                if (std::fread(h, 1, 12, f) == 12) {
                    // Three little-endian words: magic, version, BIOS checksum. The top byte is
                    // widened to unsigned first, because shifting it as an int could run into the
                    // sign bit.
                    const uint32_t magic = h[0] | h[1] << 8 | h[2] << 16 | (uint32_t)h[3] << 24;
                    const uint32_t ver = h[4] | h[5] << 8 | h[6] << 16 | (uint32_t)h[7] << 24;
                    const uint32_t bios = h[8] | h[9] << 8 | h[10] << 16 | (uint32_t)h[11] << 24;
                    // A zero openbios means no value to compare with; without that test a state
                    // whose own BIOS word is zero would match it.
                    if (magic == BOOT_STATE_MAGIC && (ver == 17 || ver == 18) && openbios && bios == openbios)
                        sub = "openbios";
                }
                // Closed before the rename below, which works on the path and needs no open
                // handle.
                std::fclose(f);
            }
            const std::string dir = root + "/" + sub, to = dir + "/" + e->d_name;
            make_dirs(dir);
            // rename would replace an existing target, so a file of the same name in the BIOS
            // folder wins and the old one stays in the root, counted as skipped.
            if (::stat(to.c_str(), &st) == 0 || std::rename(from.c_str(), to.c_str()) != 0) ++skipped;
            else ++moved;
        }
        ::closedir(d);
    }
    const std::string text = "ambertide-pst-bios-isolated-v1\nmoved=" + std::to_string(moved) +
                             "\nskipped=" + std::to_string(skipped) + "\n";
    // Written after the loop, skipped files or not. A run cut short before this point starts over
    // next time and finds only the files still in the root.
    psx::atomic_write_file(marker, text);
    if (moved || skipped)
        std::printf("ambertide: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root.c_str());
}

// Goes by names alone and opens no state; a folder that cannot be opened counts as zero.
int count_unscoped(const std::string& folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const size_t l = std::strlen(e->d_name);
            // Files that already carry a disc token are not the ones the warning is about.
            if (std::strncmp(e->d_name, "state_", 6) == 0 && l > 4 && std::strcmp(e->d_name + l - 4, ".pst") == 0 &&
                !std::strstr(e->d_name, "_disc"))
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

// The gate all slot paths pass through: savestate_slot_file returns an empty path when this is
// false. The quick slot is the highest number accepted.
bool slot_usable(int slot) { return s.configured && s.content_valid && slot >= 0 && slot <= SAVESTATE_QUICK_SLOT; }

}  // namespace

namespace savestate_detail {
bool slot_ok(int slot) { return slot_usable(slot); }
// An empty folder means slot files have bare relative names, so there is nothing to create.
void ensure_folder() {
    if (!s.folder.empty()) make_dirs(s.folder);
}
// Builds the whole thumbnail file in memory: a 12-byte header of magic, width and height, then the
// pixels row by row. savestate_read_thumb expects exactly this layout.
std::string thumb_bytes() {
    std::string bytes(12 + 4 * kThumbPixels, '\0');
    uint8_t* b = reinterpret_cast<uint8_t*>(bytes.data());
    const uint32_t head[3] = {kThumbMagic, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    // Static to keep 48 KB off the stack, which also means two threads must not run this at the
    // same time.
    static uint32_t px[kThumbPixels];
    savestate_render_thumb(px);
    // Written byte by byte so the file is the same on any host: the width 128 becomes 80 00 00 00.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) b[4 * i + k] = (uint8_t)(head[i] >> (8 * k));
    for (size_t i = 0; i < kThumbPixels; ++i)
        for (int k = 0; k < 4; ++k) b[12 + 4 * i + k] = (uint8_t)(px[i] >> (8 * k));
    return bytes;
}
uint32_t bios() { return s.bios; }
uint32_t entry() { return s.entry; }
bool content_valid() { return s.content_valid; }
}  // namespace savestate_detail

extern "C" {

// Drops the disc scope, roster and content scope as well as the folder, so all of them must be set
// again after a reset.
void savestate_reset(void) { s = SlotState{}; }

// Sets identity and folder but leaves disc and content scope as they are. The disc scope has to be
// set before this call for the warning about unscoped files to appear.
void savestate_configure(const char* root, uint32_t bios, uint32_t entry, const char* bios_token,
                         uint32_t openbios_wordsum) {
    // Set before the root is checked: with no root the slots still count as configured and their
    // paths are bare file names.
    s.configured = true, s.bios = bios, s.entry = entry, s.openbios_wordsum = openbios_wordsum;
    s.root.clear(), s.token.clear(), s.folder.clear();
    if (!root || !*root) return;
    // Trailing separators are then trimmed, so "/saves//" becomes "/saves", while a lone "/" is
    // kept.
    s.root = root;
    while (s.root.size() > 1 && (s.root.back() == '/' || s.root.back() == '\\')) s.root.pop_back();
    if (bios_token && *bios_token) {
        // The token becomes a folder name and is cut to 31 characters.
        s.token = std::string(bios_token).substr(0, 31);
        // Has to run before the folder is scanned below, since it may move files into that very
        // folder.
        migrate_legacy(s.root, openbios_wordsum);
        s.folder = s.root + "/" + s.token;
        make_dirs(s.folder);
        // A save killed mid-write leaves its temporaries; nothing else would remove them until
        // that slot's next save.
        psx::atomic_folder_remove_stale(s.folder);
        // Only with a disc scope do slot names carry a disc token, and only then do files without
        // one drop out of the list.
        if (!s.disc_token.empty()) {
            const int n = count_unscoped(s.folder);
            if (n > 0)
                std::printf("ambertide: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in "
                            "them says which disc they were taken on, so rename with the disc token to use one.\n",
                            n, s.folder.c_str());
        }
    } else {
        // Without a BIOS token the files live directly in the root, and the old layout is left
        // where it is.
        s.folder = s.root;
        make_dirs(s.folder);
        psx::atomic_folder_remove_stale(s.folder);
    }
}

int savestate_configured(void) { return s.configured; }
// The pointer belongs to the shared state and is valid only until the next configure or reset.
const char* savestate_dir(void) { return s.folder.c_str(); }
const char* savestate_root_dir(void) { return s.root.c_str(); }
const char* savestate_bios_token(void) { return s.token.c_str(); }
uint32_t savestate_openbios_wordsum(void) { return s.openbios_wordsum; }
void savestate_get_integrity(uint32_t* bios, uint32_t* entry) {
    if (bios) *bios = s.bios;
    if (entry) *entry = s.entry;
}

// Number and token are always changed together, because slot lookups compare the number while file
// names use the token.
void savestate_set_disc_scope(int disc) {
    s.disc = disc > 0 ? disc : 0;
    s.disc_token = disc_token_of(s.disc);
}
int savestate_disc_scope(void) { return s.disc; }

// Replaces the old roster. Non-positive numbers are dropped, entries past the eighth are ignored,
// and a null list leaves it empty.
void savestate_set_disc_roster(const int* discs, int count) {
    s.roster_count = 0;
    for (int i = 0; discs && i < count && s.roster_count < 8; ++i)
        if (discs[i] > 0) s.roster[s.roster_count++] = discs[i];
}

void savestate_note_disc_mounted(int disc) {
    // Follows a disc change only when a scope is already set, so a session without one keeps its
    // plain file names. The rewind history goes in either case.
    if (s.disc > 0 && disc > 0) savestate_set_disc_scope(disc);
    psx_rewind_discard_history();
}

// A null or empty digest means no mods and is valid. Anything else must be 64 hex digits, or all
// slots stay unusable until a valid scope is set. Returns whether the scope is valid.
int savestate_set_content_scope(const char* digest) {
    bool valid;
    std::string token;
    if (!digest || !*digest) valid = true;
    else if (is_hex_digest(digest)) valid = true, token = std::string("_mods_") + digest;
    else valid = false;
    // Setting the same scope again changes nothing and so leaves pending requests alone.
    if (valid != s.content_valid || token != s.content_token) {
        s.content_valid = valid, s.content_token = token;
        // Slot paths follow the scope, so a request made before the change could otherwise end up
        // at a different file.
        cancel_pending_states();
    }
    return valid;
}

void savestate_set_title_blocked(int blocked) {
    s.title_blocked = blocked != 0;
    if (blocked) cancel_pending_states();
}
int savestate_title_blocked(void) { return s.title_blocked; }

// A negative disc means the current scope, zero means no disc part, and a positive number names
// that disc. On failure a usable buffer holds an empty string.
int savestate_slot_path_ext(int slot, int disc, const char* ext, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    const std::string path = savestate_slot_file(slot, disc, ext);
    // The terminator needs a byte too: a buffer of 64 takes a path of at most 63 characters. A
    // longer path is refused rather than cut, since a cut path would name another file.
    if (path.empty() || path.size() >= size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

int savestate_slot_path(int slot, char* buffer, size_t size) { return savestate_slot_path_ext(slot, -1, "pst", buffer, size); }

// Turns the number a user types, counted from 1, into a slot index counted from 0: "1" gives 0,
// while "0" and unparsable text give -1.
int savestate_slot_from_number(const char* text) {
    if (!text || !*text || std::strlen(text) > 8) return -1;
    uint64_t n = 0;
    if (!text_parse_number(text, 10, 99999999, &n)) return -1;
    return n >= 1 && n <= SAVESTATE_SLOTS ? static_cast<int>(n) - 1 : -1;
}

// Labels count from 1 but file names count from 0, so "slot 1" is stored as _slot00.
const char* savestate_slot_label(int slot, char* buffer, size_t size) {
    if (!buffer || !size) return "";
    if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(buffer, size, "quick slot");
    else std::snprintf(buffer, size, "slot %d", slot + 1);
    return buffer;
}

// Tells which disc's state a slot shows. The current disc wins whenever it has one, even if
// another disc's is newer; otherwise the newest state in the roster is taken. Zero means no disc
// scope or no state found.
int savestate_slot_disc(int slot) {
    if (s.disc == 0 || !slot_usable(slot)) return 0;
    if (file_size_positive(savestate_slot_file(slot, -1, "pst").c_str())) return s.disc;
    if (s.roster_count == 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    int best = 0;
    time_t best_t = 0;
    for (int i = 0; i < s.roster_count; ++i) {
        const int d = s.roster[i];
        time_t t;
        if (d == s.disc || !file_size_positive(savestate_slot_file(slot, d, "pst").c_str(), &t)) continue;
        // The comparison is strict, so on equal times the earlier roster entry stays.
        if (best == 0 || t > best_t) best = d, best_t = t;
    }
    return best;
}

int savestate_slot_mtime(int slot, time_t* mtime) {
    const int d = savestate_slot_disc(slot);
    time_t t = 0;
    // A disc of 0 is turned into -1, so a session without a disc scope still finds its plain file.
    if (!file_size_positive(savestate_slot_file(slot, d > 0 ? d : -1, "pst").c_str(), &t)) return 0;
    if (mtime) *mtime = t;
    return 1;
}
int savestate_slot_exists(int slot) { return savestate_slot_mtime(slot, nullptr); }

// Reads the current scope's file only and does not look at other discs. On success the caller owns
// the image and must release it with free.
int savestate_read_slot(int slot, uint8_t** image, size_t* size) {
    if (!image || !size) return 0;
    *image = nullptr, *size = 0;
    const std::string p = savestate_slot_file(slot, -1, "pst");
    if (p.empty()) return 0;
    // Slot and thumbnail files are opened without blocking: a FIFO there would stall the menu.
    FILE* f = psx_fopen_regular_file(p.c_str());
    if (!f) return 0;
    long len = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
    uint8_t* buf = nullptr;
    // The order matters: size limits first, then the allocation, then rewind and read. A file that
    // shrinks in between gives a short read and fails as a whole.
    bool ok = len >= 1 && (size_t)len <= kMaxSlotFile && (buf = static_cast<uint8_t*>(std::malloc((size_t)len))) &&
              std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buf, 1, (size_t)len, f) == (size_t)len;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *image = buf, *size = (size_t)len;
    return 1;
}

// Through the platform's write-then-rename: the slot's previous file survives any failure.
int savestate_write_slot(int slot, const uint8_t* image, size_t size) {
    if (!image || !size) return 0;
    const std::string p = savestate_slot_file(slot, -1, "pst");
    if (p.empty()) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                     s.folder.c_str(), s.configured ? 1 : 0);
        return 0;
    }
    // Made again on each write, in case the folder was removed after configuration.
    if (!s.folder.empty()) make_dirs(s.folder);
    std::string err;
    if (!psx::atomic_write_file(p, std::string_view(reinterpret_cast<const char*>(image), size), &err)) {
        std::fprintf(stderr, "savestate: write_slot('%s') failed: %s; the previous save is kept\n", p.c_str(),
                     err.c_str());
        return 0;
    }
    return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    // Returns 0 so that a failing branch can give its reason and its result in one statement.
    auto say = [&](const char* r) {
        if (reason && reason_size) std::snprintf(reason, reason_size, "%s", r);
        return 0;
    };
    if (!s.configured) return say("not_configured");
    uint8_t* image;
    size_t size;
    if (!savestate_read_slot(slot, &image, &size)) return say("missing");
    // From here the reason text comes from the state check, which compares the image with the
    // configured BIOS and entry values.
    const int ok = boot_state_check_buffer(image, size, s.bios, s.entry, reason, reason_size);
    std::free(image);
    return ok;
}

void savestate_render_thumb(uint32_t* px) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // With the display off, the picture is opaque black and video memory is not read.
    if (info.disabled) {
        for (size_t i = 0; i < kThumbPixels; ++i) px[i] = 0xFF000000u;
        return;
    }
    // The words through the renderer's transfer: another renderer than the software one keeps the
    // emulation-side copy current only when asked, and a save's thumbnail is taken before its image.
    static uint16_t vram[1024 * 512];
    gr_vram_transfer_out(0, 0, 1024, 512, vram);
    // A display size of zero or less falls back to 320 x 240, so the scaling below always has a
    // real area to sample.
    const int w = info.width > 0 ? info.width : 320, h = info.height > 0 ? info.height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x) {
            uint8_t r, g, b;
            // Takes one source pixel for each target pixel: at width 320, column 64 reads 64 * 320
            // / 128 = 160 and the last column, 127, reads 317, so sampling stays inside the width.
            gpu_display_pixel_rgb_in(vram, &info, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H, &r, &g, &b);
            px[y * SAVESTATE_THUMB_W + x] = 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
        }
}

int savestate_capture_thumb(int slot) {
    const std::string p = savestate_slot_file(slot, -1, "thumb");
    // An unusable slot stops here before any picture is rendered.
    return !p.empty() && psx::atomic_write_file(p, savestate_detail::thumb_bytes());
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    // The same disc choice as in savestate_slot_mtime, so picture and time shown for a slot belong
    // to the same state.
    const int d = savestate_slot_disc(slot);
    const std::string p = savestate_slot_file(slot, d > 0 ? d : -1, "thumb");
    if (p.empty()) return 0;
    FILE* f = psx_fopen_regular_file(p.c_str());
    if (!f) return 0;
    static uint8_t buf[12 + 4 * kThumbPixels];
    const size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    auto w32 = [](const uint8_t* q) { return q[0] | q[1] << 8 | q[2] << 16 | (uint32_t)q[3] << 24; };
    if (got != sizeof buf || w32(buf) != kThumbMagic || w32(buf + 4) != SAVESTATE_THUMB_W ||
        w32(buf + 8) != SAVESTATE_THUMB_H)
        return 0;
    // A thumbnail another save left beside this state (one killed between the two files) is not
    // this state's picture. States of earlier builds name none and keep theirs.
    uint32_t bound = 0;
    // The checksum covers the header and the pixels, so it is taken over the whole buffer.
    if (boot_state_file_thumb_crc(savestate_slot_file(slot, d > 0 ? d : -1, "pst").c_str(), &bound) &&
        bound != crc32_compute(buf, sizeof buf))
        return 0;
    // Runs only after all checks have passed, so a refused thumbnail leaves the caller's pixels
    // untouched.
    for (size_t i = 0; i < kThumbPixels; ++i) pixels[i] = w32(buf + 12 + 4 * i);
    return 1;
}

// First acceptable candidate: the interrupt resume context, the caller's hint, the CPU's pc, the
// compiled-code resume PC, the last interrupt check, r31 (no netplay sticky PC in this build).
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    if (!cpu) return 0;
    const uint32_t cands[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), cpu->gpr[31],
    };
    // Zero, misaligned and undispatchable addresses are passed over, as are the general exception
    // vectors 0x80000080 and 0xBFC00180, which are where a handler begins and not where the
    // program was. If nothing fits, the result is 0.
    for (uint32_t pc : cands)
        if (pc && pc != 0x80000000u && (pc & 3u) == 0 && pc != 0x80000080u && pc != 0xBFC00180u &&
            psx_is_dispatchable(pc))
            return pc;
    return 0;
}

int savestate_resume_pc_ok(uint32_t pc) {
    if (pc == 0 || (pc & 3u) || !psx_is_dispatchable(pc) || pc == 0xBFC00180u) return 0;
    // Within this range only 0x80000000 and 0x80000080 are multiples of 128, so those two are
    // refused while 0x80000084 passes.
    return !(pc >= 0x80000000u && pc <= 0x800000FFu && (pc & 127u) == 0);
}

}  // extern "C"

// Returns an empty string for a usable slot, otherwise words that continue a sentence about it, as
// in "slot 3 is empty".
std::string savestate_slot_problem(int slot) {
    if (!s.configured) return "cannot be used: save states are not available yet";
    if (!s.content_valid) return "cannot be used: save states require a verified content plan";
    // The two causes with their own message were handled above, so only a slot number out of range
    // is left.
    if (!slot_usable(slot)) return "does not exist";
    const int d = savestate_slot_disc(slot);
    const std::string p = savestate_slot_file(slot, d > 0 ? d : -1, "pst");
    struct stat st;
    // lstat does not follow links, so a dangling link is not reported as empty but goes on to the
    // reader, which supplies the reason.
    if (::lstat(p.c_str(), &st) != 0) return "is empty";
    uint8_t* image = nullptr;
    size_t size = 0;
    std::string why;
    // A state of another disc of the set mounts that disc first: its disc is checked then.
    if (boot_state_read_file_checked(p.c_str(), &image, &size, &why) &&
        boot_state_verify_image(image, size, s.bios, s.entry, &why, d <= 0 || d == s.disc))
        why.clear();
    // The image may still be null when reading failed, which free accepts.
    std::free(image);
    return why.empty() ? why : "cannot be used: " + why;
}

std::string savestate_slot_file(int slot, int disc, const char* ext) {
    if (!slot_usable(slot) || !ext) return {};
    char entry[16];
    std::snprintf(entry, sizeof entry, "%08X", s.entry);
    // Entry 0x80010000, disc 2 and slot 3 without mods give state_80010000_disc2_slot03.pst; a
    // mods token would stand between the disc and the slot. Changing the order or the format would
    // orphan existing files.
    std::string name = "state_" + std::string(entry) + (disc < 0 ? s.disc_token : disc_token_of(disc)) +
                       s.content_token;
    if (slot == SAVESTATE_QUICK_SLOT) {
        name += "_quick.";
    } else {
        char n[16];
        std::snprintf(n, sizeof n, "_slot%02d.", slot);
        name += n;
    }
    name += ext;
    return s.folder.empty() ? name : s.folder + "/" + name;
}
