// Disc virtualisation (see mod_disc.h): the plan's sector patches, the plug-ins' appended extents
// and CD-audio tracks, and the drive hooks that serve them. Everything is keyed by LBA alone,
// whatever image is mounted; a guard decides per read whether a write applies.
#include "mods/mod_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdrom/iso_reader_c.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"

namespace AmbertideV4 {
namespace {

// Changes what the drive reads: it patches sectors in place, serves extra data sectors behind the
// end of the image and maps CD-audio tracks. While mods activate, the append functions fill the
// shared ModDiscState; the drive hooks serve nothing from it until mod_runtime_enable_disc_patches
// arms it. A patched read passes through patch_committed_disc_sector to plan_pass and user_pass,
// which clip each change to the sector being read. Extents and resource-backed tracks keep
// pointers into the mod's resource bytes, so those bytes must outlive the state.
constexpr uint32_t kRecordBytes = 2336;
constexpr uint32_t kExtentEnd = 449850;  // 100 minutes of absolute time, less the 150-sector lead-in
constexpr uint32_t kCddaEnd = 449849;
// Track 1 stays the data track and appended ones count from 2, so 98 of them reach 99, the highest
// track number a CD can have.
constexpr size_t kMaxTracks = 98;

// The byte range [a, a + n) clipped to [lo, hi); false when they do not meet.
bool clip(uint64_t a, uint64_t n, uint64_t lo, uint64_t hi, uint64_t& from, uint64_t& to) {
    // Example: 16 bytes at 2040 give [2040, 2048) for the sector [0, 2048) and [2048, 2056) for
    // the next one. An empty range meets nothing.
    from = std::max(a, lo);
    to = std::min(a + n, hi);
    return from < to;
}

// Two decimal digits in one byte, 59 becoming 0x59; the value must be below 100.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

// One pass of writes and overlays over a sector at byte position pos of its space. A write that
// crosses into a neighbouring sector is indexed under each sector it touches, and each read tests
// and applies the part that lies in the sector read. A failed guard refuses that write for this
// read only (reported once): the game may have read other patched sectors already, so switching
// every change off now would leave it with a disc that is neither the stock one nor the mod's.
void plan_pass(bool raw, uint32_t lba, uint8_t* data, uint32_t length) {
    const ModResolution& plan = mod_runtime_plan();
    // Plan addresses count bytes from LBA 0 in units of the sector size passed in, 2048 for user
    // data or 2352 for raw. The product is taken in 64 bits so that it cannot wrap.
    const uint64_t pos = uint64_t(lba) * length, end = pos + length;
    if (const auto* writes = mod_runtime_sector_index(raw ? MOD_INDEX_RAW_WRITES : MOD_INDEX_USER_WRITES, lba)) {
        // All guards are tested before any byte is written. In a single loop, one write could
        // change bytes that the next write's guard expects. The vector is indexed by position in
        // the sector's list, not by plan index.
        std::vector<uint8_t> pass(writes->size(), 0);
        for (size_t k = 0; k < writes->size(); k++) {
            const size_t i = (*writes)[k];
            // An index outside the plan keeps its 0 in `pass`, which is why the second loop can
            // use the index without testing it again.
            if (i >= plan.writes.size()) continue;
            const auto& w = plan.writes[i];
            uint64_t from, to;
            if (!clip(w.address, w.guard.size(), pos, end, from, to)) continue;
            pass[k] = std::memcmp(data + (from - pos), w.guard.data() + (from - w.address), size_t(to - from)) == 0;
            if (pass[k] || !mod_disc_state().refused_reported.insert(i).second) continue;
            std::fprintf(stderr,
                         "ambertide: disc mod plan %s: write at LBA %u+%zu refused (expected-byte guard failed; the "
                         "other disc changes stay)\n",
                         plan.fingerprint.c_str(), lba, size_t(from - pos));
        }
        for (size_t k = 0; k < writes->size(); k++) {
            if (!pass[k]) continue;
            const auto& w = plan.writes[(*writes)[k]];
            auto put = [&](uint64_t at, const std::vector<uint8_t>& bytes) {
                uint64_t from, to;
                if (clip(at, bytes.size(), pos, end, from, to))
                    std::memcpy(data + (from - pos), bytes.data() + (from - at), size_t(to - from));
            };
            // A write with fields stores only those fields, each at its offset from the write's
            // address; `bytes` is used only when there are none.
            if (w.fields.empty()) put(w.address, w.bytes);
            for (const auto& f : w.fields) put(w.address + f.offset, f.bytes);
        }
    }
    // Overlays have no guard and come after the writes, so they win where both touch a byte; among
    // overlays the later in the list wins.
    if (const auto* overlays = mod_runtime_sector_index(raw ? MOD_INDEX_RAW_OVERLAYS : MOD_INDEX_USER_OVERLAYS, lba)) {
        for (size_t i : *overlays) {
            if (i >= plan.overlays.size()) continue;
            const auto& o = plan.overlays[i];
            uint64_t from, to;
            if (clip(o.offset, o.payload.size(), pos, end, from, to))
                std::memcpy(data + (from - pos), o.payload.data() + (from - o.offset), size_t(to - from));
        }
    }
}

void user_pass(uint32_t lba, uint8_t* data) {
    const uint64_t pos = uint64_t(lba) * 2048, end = pos + 2048;
    // File patches go in before the plan, so the plan's guards compare against the patched bytes
    // and its writes win any overlap.
    for (const auto& p : mod_disc_state().file_patches) {
        uint64_t from, to;
        if (clip(p.position, p.bytes.size(), pos, end, from, to))
            std::memcpy(data + (from - pos), p.bytes.data() + (from - p.position), size_t(to - from));
    }
    plan_pass(false, lba, data, 2048);
}

// Extents are appended back to back, so the last one gives the end of them all; 0 means there are
// none.
uint32_t extents_end(const ModDiscState& d) {
    return d.extents.empty() ? 0 : d.extents.back().start + d.extents.back().sectors;
}

bool armed_with_extents() {
    const ModDiscState& d = mod_disc_state();
    return d.armed && !d.extents.empty() && d.extent_base != 0;
}

bool armed_with_tracks() {
    const ModDiscState& d = mod_disc_state();
    return d.armed && !d.tracks.empty();
}

// Yields a pointer to the resource's bytes, not a copy. A null or empty name fails.
bool resource_bytes(const char* name, const uint8_t*& data, uint64_t& size) {
    uint64_t address = 0;
    if (!name || !*name || !psx_mod_current_resource_bytes(name, &address, &size)) return false;
    data = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    return true;
}

// The effective image's sector count and track table for a first append; false when it will not
// open or is not a disc extents can follow.
bool open_effective(PS1::ISOReader& reader) {
    // An exception from the path lookup or the reader becomes a plain false, so none crosses the C
    // functions that call this.
    try {
        const std::string path = mod_disc_effective_image();
        return !path.empty() && reader.Open(path);
    } catch (...) {
        return false;
    }
}

}  // namespace

ModDiscState& mod_disc_state() {
    static ModDiscState s;
    return s;
}

void mod_disc_reset() { mod_disc_state() = ModDiscState{}; }

// Drops what an earlier activation collected but leaves the armed flag and the list of reported
// refusals alone; mod_disc_reset clears those as well.
void mod_disc_begin_activation() {
    ModDiscState& d = mod_disc_state();
    d.extents.clear();
    d.file_patches.clear();
    d.owned_sectors.clear();
    d.tracks.clear();
    d.extent_base = 0;
}

void mod_disc_attach_drive_hooks() {
    // Starts from the hooks in place and replaces only the disc members, so the others survive the
    // iso_set_hooks call.
    IsoHooks h = *iso_hooks_get();
    h.disc_extent_start = mod_runtime_disc_extent_start;
    h.disc_sector_count = mod_runtime_disc_sector_count;
    h.read_disc_extent = mod_runtime_read_disc_extent;
    h.patch_disc_sector = [](uint32_t lba, int raw, uint8_t* data, uint32_t length) {
        mod_runtime_patch_disc_sector(lba, raw, data, length);
        return 1;
    };
    h.cdda_track_count = mod_runtime_cdda_track_count;
    h.cdda_track_start = mod_runtime_cdda_track_start;
    h.read_cdda_sector = mod_runtime_read_cdda_sector;
    iso_set_hooks(&h);
}

std::string mod_disc_effective_image() {
    const std::string derived = mod_runtime_effective_disc_path();
    return derived.empty() ? mod_runtime_measured_disc_path().string() : derived;
}

const uint8_t* mod_disc_extent_record(uint32_t lba) {
    // Comparing lba - start with the length, after checking lba >= start, avoids both unsigned
    // wrap and a sum that could overflow.
    for (const auto& e : mod_disc_state().extents)
        if (lba >= e.start && lba - e.start < e.sectors) return e.records + size_t(lba - e.start) * kRecordBytes;
    return nullptr;
}

void patch_committed_disc_sector(uint32_t lba, bool raw, uint8_t* data, uint32_t length) {
    if (!mod_runtime_initialised() || !data || length == 0) return;
    if (!raw) {
        if (length >= 2048) user_pass(lba, data);
        return;
    }
    if (length < 2352) return;
    // The raw pass runs first, so the mode and form bytes tested next are the patched ones. The
    // length is fixed at 2352 because plan_pass derives the sector's position from it.
    plan_pass(true, lba, data, 2352);
    // Mode 2 Form 1: the user data inside the raw sector gets the user-data changes too.
    if (data[15] == 0x02 && !(data[18] & 0x20)) user_pass(lba, data + 24);
}

// The CD-ROM sector checksum: a bit-reflected CRC starting from 0 with no final inversion, taken a
// byte at a time through a table built on first use. No input gives 0.
uint32_t mod_disc_edc(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? c >> 1 ^ 0xD8018001u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < size; i++) edc = edc >> 8 ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

}  // namespace AmbertideV4

using AmbertideV4::mod_disc_state;

extern "C" {

void mod_runtime_enable_disc_patches(void) { mod_disc_state().armed = true; }

uint32_t mod_runtime_disc_extent_start(void) {
    return AmbertideV4::armed_with_extents() ? mod_disc_state().extent_base : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t image_sectors) {
    if (!AmbertideV4::armed_with_extents()) return image_sectors;
    // The larger value wins, so an image that is longer than the extents' end keeps its full size.
    return std::max(image_sectors, AmbertideV4::extents_end(mod_disc_state()));
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity) {
    if (!dst || capacity < (raw ? 2352u : 2048u) || !AmbertideV4::armed_with_extents()) return 0;
    const uint8_t* record = AmbertideV4::mod_disc_extent_record(lba);
    if (!record) return 0;
    if (!raw) {
        // A record begins with the 8-byte subheader; the 2048 user bytes follow it.
        std::memcpy(dst, record + 8, 2048);
        return 1;
    }
    // The header carries absolute time, which runs 150 sectors ahead of the LBA. LBA 16 gives 166,
    // stored as 00:02:16. kExtentEnd keeps the last sector at 99:59:74, so the minutes still fit
    // two digits.
    const uint32_t at = lba + 150;
    // Sync pattern: a zero byte, ten 0xFF bytes and a zero byte. With the four header bytes it
    // makes 16, and the 2336-byte record fills the sector to 2352.
    dst[0] = 0x00;
    std::memset(dst + 1, 0xFF, 10);
    dst[11] = 0x00;
    dst[12] = AmbertideV4::bcd(at / 4500);
    dst[13] = AmbertideV4::bcd(at / 75 % 60);
    dst[14] = AmbertideV4::bcd(at % 75);
    dst[15] = 0x02;
    std::memcpy(dst + 16, record, AmbertideV4::kRecordBytes);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t length) {
    if (mod_disc_state().armed) AmbertideV4::patch_committed_disc_sector(lba, raw != 0, data, length);
}

// The extra one is track 1, which is not in the list; 0 means no mod tracks are in force.
int mod_runtime_cdda_track_count(void) {
    return AmbertideV4::armed_with_tracks() ? int(mod_disc_state().tracks.size()) + 1 : 0;
}

uint32_t mod_runtime_cdda_track_start(int track) {
    if (!AmbertideV4::armed_with_tracks()) return 0;
    const auto& t = mod_disc_state().tracks;
    // Track 0 asks for the end of the last track, the lead-out position. Track 2 is the list's
    // first entry, hence the offset of 2 below; an unknown number gives 0.
    if (track == 0) return t.back().start + t.back().sectors;
    if (track == 1) return 0;
    if (track >= 2 && size_t(track) <= t.size() + 1) return t[size_t(track) - 2].start;
    return 0;
}

// Returns 1 with the audio in dst, 2 with only source_lba set, telling the caller which disc
// sector holds the audio, or 0 when no track covers the LBA. For a track at 150 taken from sector
// 20000, LBA 160 gives 20010.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t capacity, uint32_t* source_lba) {
    if (capacity < 2352 || !dst || !source_lba || !AmbertideV4::armed_with_tracks()) return 0;
    for (const auto& t : mod_disc_state().tracks) {
        if (lba < t.start || lba - t.start >= t.sectors) continue;
        if (t.sectors_data) {
            std::memcpy(dst, t.sectors_data + size_t(lba - t.start) * 2352, 2352);
            return 1;
        }
        *source_lba = lba - t.start + t.source_lba;
        return 2;
    }
    return 0;
}

int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t sectors, uint32_t* out_start) {
    using namespace AmbertideV4;
    if (out_start) *out_start = 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!out_start || !mod_runtime_activating() || sectors == 0 || !resource_bytes(resource, data, size)) return 0;
    const uint64_t need = uint64_t(sectors) * kRecordBytes;
    // Testing offset against size first keeps the subtraction from wrapping; `need` is 64-bit for
    // the same reason.
    if (offset > size || size - offset < need) return 0;
    const uint8_t* records = data + offset;
    // A Mode 2 subheader is four bytes stored twice. Records whose two copies differ are refused,
    // which also catches data cut at the wrong offset.
    for (uint32_t i = 0; i < sectors; i++)
        if (std::memcmp(records + size_t(i) * kRecordBytes, records + size_t(i) * kRecordBytes + 4, 4) != 0) return 0;
    ModDiscState& d = mod_disc_state();
    uint32_t start = extents_end(d), base = d.extent_base;
    // Only the first extent needs the image opened, to learn where it ends; later ones start where
    // the last one stops.
    if (d.extents.empty()) {
        PS1::ISOReader reader;
        if (!open_effective(reader) || reader.TrackCount() > 98 || reader.GetSectorCount() == 0) return 0;
        start = base = reader.GetSectorCount();
    }
    if (uint64_t(start) + sectors > kExtentEnd) return 0;
    // State changes only after the last check, so a refused extent leaves the list and base as
    // they were.
    d.extent_base = base;
    d.extents.push_back({start, sectors, records});
    *out_start = start;
    return 1;
}

int psx_mod_append_cdda_tracks(const DarEruCddaTrackSource* tracks, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_sectors) {
    using namespace AmbertideV4;
    if (count == 0 || count > kMaxTracks || !out_starts || !out_sectors) return 0;
    // Count has been bounded by now, so clearing the arrays is allowed; the refusals above leave
    // them untouched.
    std::memset(out_starts, 0, sizeof(uint32_t) * count);
    std::memset(out_sectors, 0, sizeof(uint32_t) * count);
    ModDiscState& d = mod_disc_state();
    if (!mod_runtime_activating() || !tracks || d.tracks.size() + count > kMaxTracks) return 0;
    const size_t before = d.tracks.size();
    // The call takes all tracks or none: a failure at the third track also removes the first two
    // and zeroes the starts and lengths already reported.
    auto fail = [&] {
        d.tracks.resize(before);
        std::memset(out_starts, 0, sizeof(uint32_t) * count);
        std::memset(out_sectors, 0, sizeof(uint32_t) * count);
        return 0;
    };
    for (uint32_t i = 0; i < count; i++) {
        const DarEruCddaTrackSource& src = tracks[i];
        ModDiscState::CddaTrack t;
        if (src.resource) {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            if (src.disc_track != 0 || src.sectors == 0 || !resource_bytes(src.resource, data, size)) return fail();
            if (src.offset > size || size - src.offset < uint64_t(src.sectors) * 2352) return fail();
            t.sectors = src.sectors;
            t.sectors_data = data + src.offset;
        } else {
            // Without a resource the entry names an audio track of the disc and takes it whole, so
            // an offset or length is refused.
            if (src.offset != 0 || src.sectors != 0) return fail();
            PS1::ISOReader reader;
            if (!open_effective(reader)) return fail();
            const int n = int(src.disc_track);
            if (n < 1 || n > reader.TrackCount() || !reader.TrackIsAudio(n)) return fail();
            const uint32_t first = reader.TrackStartLBA(n);
            // The track ends where the next one's pregap begins, so that pregap is not played as
            // part of it; the last track runs to the end of the image.
            const uint32_t last = n == reader.TrackCount() ? reader.GetSectorCount() : reader.TrackPregapLBA(n + 1);
            if (last <= first) return fail();
            t.sectors = last - first;
            t.source_lba = first;
        }
        // The first track starts at 150, two seconds in, and the others follow without a gap: 1000
        // sectors at 150 put the next at 1150.
        t.start = d.tracks.empty() ? 150 : d.tracks.back().start + d.tracks.back().sectors;
        if (uint64_t(t.start) + t.sectors > kCddaEnd) return fail();
        d.tracks.push_back(t);
        out_starts[i] = t.start;
        out_sectors[i] = t.sectors;
    }
    return 1;
}

}  // extern "C"
