// Disc files for mods (see mod_disc.h): the ISO 9660 volume as the game reads it after every disc
// change, file replacement during activation, and whole-file reads for plug-ins and resident
// packs. Reads on one thread inside a ModDiscReadSession share one open image; the session
// state is per thread, so no lock is needed.
#include "mods/mod_disc.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "mods/mod_iso_walk.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// Finds, reads and replaces files on the disc image with the committed changes applied. Path
// look-ups and whole-file reads go through one sector function, which tries appended extents
// before the image and then lays the patches over the bytes, so a file replaced earlier is found
// at its new place. Plug-in reads start from the disc in the drive; a replacement starts from the
// effective image and adds an extent plus a directory patch to the shared disc state. The plug-in
// calls that look up a file clear their outputs first and turn exceptions into a 0 result.
constexpr uint32_t kMaxFileBytes = 737280000;  // 80 minutes of 2048-byte sectors
// Must stay a multiple of 2048: the copy loop moves in 2048-byte steps and tests its offset for an
// exact multiple.
constexpr uint32_t kProgressBytes = 2097152;

// depth counts the thread's nested sessions. path and reader are set together after a successful
// open, so path never names an image that failed to open.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string path;
    std::unique_ptr<PS1::ISOReader> reader;
};
thread_local ModDiscReadSessionState t_session;

struct Resolver {
    const char* (*path)(void) = nullptr;
    int (*index)(void) = nullptr;
};
Resolver s_resolver;

// Compares the files themselves, not the spelling of the paths. A file that is missing or cannot
// be queried counts as different.
bool same_file(const std::string& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The look-up of a mounted-disc file shared by the plug-in reads: a regular file of 1 byte to
// 80 minutes, or why not.
enum LookUp { FOUND, NO_DISC, NO_READER, NOT_FOUND, BAD_SIZE };
// reader ends up pointing at local or at the session's cached reader, so local must live as long
// as reader is used. On BAD_SIZE, size still holds the size found, which a caller can report. A
// directory counts as NOT_FOUND.
LookUp look_up(const std::string& path, PS1::ISOReader& local, PS1::ISOReader*& reader, uint32_t& lba, uint32_t& size) {
    const std::string image = mod_mounted_disc_path();
    if (image.empty()) return NO_DISC;
    reader = mod_disc_read_reader(image, local);
    if (!reader) return NO_READER;
    bool dir = false;
    lba = 0;
    if (!find_effective_file(*reader, path, lba, size, dir, nullptr) || dir) return NOT_FOUND;
    return size == 0 || size > kMaxFileBytes ? BAD_SIZE : FOUND;
}

}  // namespace

bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* dst) {
    // An extent wins over the image for the same LBA. Its record has no sync or header, so the
    // user data follows the 8 subheader bytes directly.
    if (const uint8_t* record = mod_disc_extent_record(lba)) {
        std::memcpy(dst, record + 8, 2048);
        patch_committed_disc_sector(lba, false, dst, 2048);
        return true;
    }
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        // Byte 15 is the sector's mode, and bit 0x20 of the submode byte at 18 marks Form 2. Form
        // 2 sectors and other modes do not carry a plain 2048-byte user block, so they fail.
        const bool mode1 = raw[15] == 1, form1 = raw[15] == 2 && !(raw[18] & 0x20);
        if (!mode1 && !form1) return false;
        patch_committed_disc_sector(lba, true, raw, 2352);
        // The raw pass has already patched the user data of a Form 1 sector, which starts at 24.
        // Mode 1 data starts at 16 and misses that, so its copy gets the user-data pass below.
        if (form1) {
            std::memcpy(dst, raw + 24, 2048);
            return true;
        }
        std::memcpy(dst, raw + 16, 2048);
        patch_committed_disc_sector(lba, false, dst, 2048);
        return true;
    }
    if (!reader.ReadSector(lba, dst)) return false;
    patch_committed_disc_sector(lba, false, dst, 2048);
    return true;
}

bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory, uint64_t* record_position) {
    uint8_t pvd[2048];
    // Sector 16 holds the primary volume descriptor: type 1, then the standard identifier.
    if (!read_effective_user_sector(reader, 16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    ModIsoEntry entry;
    // The root directory record starts at byte 156 of the descriptor. Its little-endian location
    // is 2 bytes in and its length 10 bytes in, hence 158 and 166.
    entry.lba = mod_iso_le32(pvd + 158), entry.size = mod_iso_le32(pvd + 166);
    // Directories are read through the effective sector function too, so the walk follows records
    // that a patch has changed. On failure the outputs stay untouched.
    if (!mod_iso_walk(path, entry, ModIsoRules{},
                      [&](uint32_t at, uint8_t* out) { return read_effective_user_sector(reader, at, out); }))
        return false;
    if (record_position) *record_position = entry.record_position;
    lba = entry.lba, size = entry.size, is_directory = entry.directory;
    return true;
}

std::string mod_mounted_disc_path() {
    const std::string effective = mod_runtime_effective_disc_path();
    if (!s_resolver.path) return effective.empty() ? mod_runtime_measured_disc_path().string() : effective;
    const char* text = s_resolver.path();
    // With a resolver, null or empty text means an empty drive, and no other image is tried.
    if (!text || !*text) return {};
    // When the drive holds the measured disc, the effective image takes its place so that reads
    // see its changes. Another disc is returned as the resolver named it.
    if (!effective.empty() && same_file(text, mod_runtime_measured_disc_path())) return effective;
    return text;
}

PS1::ISOReader* mod_disc_read_reader(const std::string& path, PS1::ISOReader& local) {
    ModDiscReadSessionState& s = t_session;
    if (s.depth == 0) return local.Open(path) ? &local : nullptr;
    if (s.reader && s.path == path) return s.reader.get();
    // The old reader goes before the new one opens. A pointer handed out for another path is
    // invalid from here on, and a failed open leaves the cache empty.
    s.reader.reset();
    s.path.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(path)) return nullptr;
    s.reader = std::move(reader);
    s.path = path;
    return s.reader.get();
}

ModDiscReadSession::ModDiscReadSession() { ++t_session.depth; }
ModDiscReadSession::~ModDiscReadSession() {
    // Only the outermost session closes the image; an inner one leaves the reader to the scopes
    // around it.
    if (--t_session.depth > 0) return;
    t_session.reader.reset();
    t_session.path.clear();
}

// out receives whole sectors, including the bytes after the file's end, while size is the exact
// length: a 5000-byte file gives size 5000 and 6144 bytes in out. A max_size of 0 adds no limit to
// the general one.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error) {
    out.clear();
    lba = size = 0;
    auto fail = [&](const std::string& why) {
        out.clear();
        if (error) *error = path + ": " + why;
        return false;
    };
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t at = 0, bytes = 0;
        switch (look_up(path, local, reader, at, bytes)) {
            case NO_DISC:
                return fail("no disc mounted");
            case NO_READER:
                return fail("cannot open disc");
            case NOT_FOUND:
                return fail("not found on the disc");
            case BAD_SIZE:
                return fail("unsupported size " + std::to_string(bytes));
            case FOUND:
                break;
        }
        if (max_size && bytes > max_size) return fail("unsupported size " + std::to_string(bytes));
        const uint32_t sectors = uint32_t((uint64_t(bytes) + 2047) / 2048);
        out.resize(size_t(sectors) * 2048);
        for (uint32_t k = 0; k < sectors; k++)
            if (!read_effective_user_sector(*reader, at + k, out.data() + size_t(k) * 2048))
                return fail("unreadable sector " + std::to_string(at + k));
        lba = at, size = bytes;
        return true;
    } catch (const std::exception& e) {
        lba = size = 0;
        return fail(e.what());
    }
}

}  // namespace AmbertideV4

using namespace AmbertideV4;

extern "C" {

int psx_mod_replace_disc_file(const char* path, const uint8_t* bytes, uint32_t size, uint32_t* out_start) {
    if (out_start) *out_start = 0;
    if (!out_start || !mod_runtime_activating() || !mod_current_plugin() || !path || !*path || !bytes || size == 0 ||
        size > kMaxFileBytes)
        return 0;
    try {
        const std::string image = mod_disc_effective_image();
        PS1::ISOReader reader;
        if (image.empty() || !reader.Open(image)) return 0;
        uint32_t lba = 0, old_size = 0;
        bool dir = false;
        uint64_t record = 0;
        if (!find_effective_file(reader, path, lba, old_size, dir, &record) || dir) return 0;
        ModDiscState& d = mod_disc_state();
        // New sectors follow the last extent, or the image's end when there is none: after an
        // extent of 10 sectors at 300000 the next one starts at 300010.
        const uint32_t start =
            d.extents.empty() ? reader.GetSectorCount() : d.extents.back().start + d.extents.back().sectors;
        if (start == 0) return 0;
        const uint32_t sectors = uint32_t((uint64_t(size) + 2047) / 2048);
        if (uint64_t(start) + sectors > 449850) return 0;
        // The patch covers 16 bytes from byte 2 of the directory record: the file's location, then
        // its length, each stored little-endian and again big-endian.
        const uint64_t at = record + 2;
        ModDiscState::DiscFilePatch* same = nullptr;
        for (auto& p : d.file_patches) {
            // Patches that end before this range or begin after it do not matter. An exact match
            // is reused, so the latest replacement of a file wins; a partial overlap is refused,
            // as two patches would compete for the same bytes.
            if (p.position + p.bytes.size() <= at || at + 16 <= p.position) continue;
            if (p.position != at || p.bytes.size() != 16) return 0;
            same = &p;
        }
        // The zero fill pads the last sector's data and leaves the bytes after the EDC zero.
        auto buffer = std::make_unique<std::vector<uint8_t>>(size_t(sectors) * 2336, 0);
        for (uint32_t k = 0; k < sectors; k++) {
            uint8_t* rec = buffer->data() + size_t(k) * 2336;
            static const uint8_t kSubheader[8] = {0, 0, 8, 0, 0, 0, 8, 0};
            std::memcpy(rec, kSubheader, 8);
            const size_t from = size_t(k) * 2048;
            std::memcpy(rec + 8, bytes + from, std::min<size_t>(2048, size - from));
            // The EDC covers subheader and data (8 + 2048 bytes), so it must be computed after
            // both copies. It is stored low byte first.
            const uint32_t edc = mod_disc_edc(rec, 2056);
            for (int b = 0; b < 4; b++) rec[2056 + b] = uint8_t(edc >> (8 * b));
        }
        std::vector<uint8_t> patch(16);
        for (int b = 0; b < 4; b++) {
            // A start of 0x00012345 becomes 45 23 01 00 00 01 23 45; size fills the next eight
            // bytes the same way.
            patch[size_t(b)] = uint8_t(start >> (8 * b)), patch[size_t(7 - b)] = uint8_t(start >> (8 * b));
            patch[size_t(8 + b)] = uint8_t(size >> (8 * b)), patch[size_t(15 - b)] = uint8_t(size >> (8 * b));
        }
        if (d.extents.empty()) d.extent_base = start;
        // The extent points into the vector's heap storage, which stays put when the unique_ptr
        // moves to owned_sectors. data() has to be taken before that move.
        d.extents.push_back({start, sectors, buffer->data()});
        d.owned_sectors.push_back(std::move(buffer));
        if (same)
            same->bytes = std::move(patch);
        else
            d.file_patches.push_back({at, std::move(patch)});
        *out_start = start;
        return 1;
    } catch (...) {
        return 0;
    }
}

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void)) {
    s_resolver = {path, index};
}

int psx_mod_mounted_disc(void) { return s_resolver.index ? s_resolver.index() : 0; }

// A null dst with capacity 0 asks for the size alone. A buffer smaller than the file is refused
// before any copying. If a sector fails midway, dst keeps what was already copied while out_size
// stays 0.
int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* out_size) {
    if (out_size) *out_size = 0;
    if (!out_size || !path || !*path || (!dst && capacity != 0)) return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t lba = 0, size = 0;
        if (look_up(path, local, reader, lba, size) != FOUND) return 0;
        if (!dst) {
            *out_size = size;
            return 1;
        }
        if (capacity < size) return 0;
        uint8_t sector[2048];
        for (uint32_t at = 0; at < size; at += 2048) {
            // For 5,000,000 bytes the ticks come at 0, 2,097,152 and 4,194,304, then once more
            // after the loop.
            if (at % kProgressBytes == 0) mod_runtime_progress_tick();
            if (!read_effective_user_sector(*reader, lba + at / 2048, sector)) return 0;
            // Copying through a sector buffer lets the last piece stop at size instead of running
            // past the end of dst.
            std::memcpy(dst + at, sector, std::min<uint32_t>(2048, size - at));
        }
        mod_runtime_progress_tick();
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Reports the effective position, so a replaced file gives the start of its appended extent and
// its new size.
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size) {
    if (out_lba) *out_lba = 0;
    if (out_size) *out_size = 0;
    if (!path || !*path || !out_lba || !out_size) return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader* reader = nullptr;
        uint32_t lba = 0, size = 0;
        if (look_up(path, local, reader, lba, size) != FOUND) return 0;
        *out_lba = lba, *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
