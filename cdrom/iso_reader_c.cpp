// Subchannel Q synthesis from the track table and the flat C interface the drive calls. Mods
// enter here: sectors appended after the image (one extra data track), byte patches on sectors,
// and a CD-audio view whose tracks replace the disc's own. Every image read is timed (kind 16).
#include "cdrom/iso_reader_c.h"
#include "cdrom/cdrom_hooks_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/iso_reader.h"

namespace PS1 {

// Packs a value into two BCD digits: 42 gives 4 * 16 + 2 = 0x42. The two digits hold 0 to 99 only,
// so callers pass values in that range.
uint8_t iso_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Splits a sector count at 75 sectors a second and 4500 a minute. 150 gives 00:02:00. Minutes are
// not reduced, so they stay valid BCD only up to 99.
void iso_msf_bcd(uint32_t t, uint8_t out[3]) {
    out[0] = iso_bcd(t / 4500);
    out[1] = iso_bcd((t / 75) % 60);
    out[2] = iso_bcd(t % 75);
}

// Bitwise CRC, high bit first, with polynomial 0x1021 and a zero start value. The result is not
// inverted here; iso_subq_seal does that.
uint16_t iso_subq_crc16(const uint8_t* data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= static_cast<uint16_t>(data[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Call this last: a later change to bytes 0-9 leaves the stored CRC stale. The high byte goes
// first.
void iso_subq_seal(uint8_t q[12]) {
    const uint16_t crc = static_cast<uint16_t>(~iso_subq_crc16(q, 10));
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
}

namespace {

// Lays out one position record. The first byte carries the data flag (0x40) beside the mode 1
// nibble, `rel` goes to bytes 3-5 and the absolute time to bytes 7-9. Absolute time starts two
// seconds before sector 0, hence the 150: LBA 0 reads 00:02:00.
void build_q(uint8_t q[12], bool audio, int track, bool index1, uint32_t rel, uint32_t lba) {
    std::memset(q, 0, 12);
    q[0] = audio ? 0x01 : 0x41;
    q[1] = iso_bcd(static_cast<uint32_t>(track));
    q[2] = index1 ? 1 : 0;
    iso_msf_bcd(rel, q + 3);
    q[6] = 0;
    iso_msf_bcd(lba + 150, q + 7);
    iso_subq_seal(q);
}

}  // namespace

// The track is the last one whose pregap starts at or before `lba`, so the table must be in
// ascending order. Inside a pregap the index is 0 and the relative time counts down to the start.
// With a pregap at 1000 and a start at 1150, LBA 1000 gives index 0 and 00:02:00, and LBA 1150
// gives index 1 and 00:00:00. An empty table reads as data track 1 starting at 0.
bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, uint8_t* valid) {
    if (!q || !valid || !open) return false;
    int t = 1;
    for (const auto& e : tracks) {
        if (lba < e.pregap_lba) break;
        t = e.number;
    }
    const CDTrack* tr = FindTrack(t);
    const uint32_t s = tr ? tr->start_lba : 0;
    const bool idx1 = lba >= s;
    build_q(q, tr && tr->audio, t, idx1, idx1 ? lba - s : s - lba, lba);
    *valid = 1;
    return true;
}

bool ISOReader::ReadSourceSubChannelQ(uint32_t lba, uint8_t* q, uint8_t* valid) {
    return ReadSubChannelQ(lba, q, valid);
}

}  // namespace PS1

using PS1::ISOReader;

// One table serves all handles, so setting a hook affects readers that are already open.
IsoHooks iso_hooks;

extern "C" void iso_set_hooks(const IsoHooks* hooks) { iso_hooks = hooks ? *hooks : IsoHooks{}; }
// Points at the live table, so a later iso_set_hooks shows through a pointer obtained earlier.
extern "C" const IsoHooks* iso_hooks_get(void) { return &iso_hooks; }

namespace {

ISOReader* R(IsoHandle h) { return static_cast<ISOReader*>(h); }

// The hooks with their least behaviour when unset.
uint32_t mod_extent_start() { return iso_hooks.disc_extent_start ? iso_hooks.disc_extent_start() : 0; }
uint32_t mod_sector_count(uint32_t base) {
    return iso_hooks.disc_sector_count ? iso_hooks.disc_sector_count(base) : base;
}
// False means the hook is unset or did not serve the sector; read_timed then turns to the image.
bool mod_read_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    return iso_hooks.read_disc_extent && iso_hooks.read_disc_extent(lba, raw, buffer, length) != 0;
}
void mod_patch_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    if (iso_hooks.patch_disc_sector) iso_hooks.patch_disc_sector(lba, raw, buffer, length);
}
int mod_cdda_tracks() { return iso_hooks.cdda_track_count ? iso_hooks.cdda_track_count() : 0; }
uint32_t mod_cdda_start(int n) { return iso_hooks.cdda_track_start ? iso_hooks.cdda_track_start(n) : 0; }

// The range runs from the extent's start up to the hook's total count. With a start of 1000 and a
// total of 1200, LBAs 1000 to 1199 belong to it.
bool in_extent(ISOReader* r, uint32_t lba) {
    const uint32_t start = mod_extent_start();
    if (start == 0) return false;
    return lba >= start && lba < mod_sector_count(r->GetSectorCount());
}

// Numbers the extent one past the image's last track. Check in_extent first: an `lba` below the
// start would wrap the unsigned subtraction.
void extent_q(ISOReader* r, uint32_t lba, uint8_t q[12]) {
    PS1::build_q(q, false, r->TrackCount() + 1, true, lba - mod_extent_start(), lba);
}

// Common path of the sector reads: the extent hook gets the first chance, the image is the
// fallback, and patches go over whichever supplied the bytes.
int read_timed(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length, bool raw) {
    const size_t need = raw ? 2352 : 2048;
    if (!h || !buffer || length < need) return 0;
    const uint64_t t0 = iso_hooks.span_begin ? iso_hooks.span_begin() : 0;
    bool ok = mod_read_extent(lba, raw ? 1 : 0, buffer, static_cast<uint32_t>(length));
    if (!ok) ok = raw ? R(h)->ReadRawSector(lba, buffer) : R(h)->ReadSector(lba, buffer);
    // Closes the span before the failure return, so failed reads are timed too. Patching falls
    // outside the span.
    if (iso_hooks.span_end) iso_hooks.span_end(16, t0, lba);
    if (!ok) return 0;
    mod_patch_sector(lba, raw ? 1 : 0, buffer, static_cast<uint32_t>(need));
    return 1;
}

}  // namespace

extern "C" {

// The caller owns the handle and frees it with iso_close. A failed open deletes the reader, and
// its error text with it.
IsoHandle iso_open(const char* path) {
    if (!path) return nullptr;
    auto* r = new ISOReader();
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

void iso_close(IsoHandle h) { delete R(h); }

uint64_t iso_read_file(IsoHandle h, const char* name, uint8_t* buffer, uint64_t capacity) {
    if (!h || !name || !buffer) return 0;
    return R(h)->ReadFile(name, buffer, capacity);
}

int iso_source_bin_path(IsoHandle h, char* buffer, size_t size) {
    if (!h || !buffer || size == 0) return 0;
    const std::string p = R(h)->GetBinPath();
    // A path that does not fit with its terminator is refused, not cut short: 10 characters need a
    // size of at least 11.
    if (p.empty() || p.size() >= size) return 0;
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return 1;
}

int iso_read_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length) {
    return read_timed(h, lba, buffer, length, false);
}

int iso_read_raw_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length) {
    return read_timed(h, lba, buffer, length, true);
}

int iso_read_subq(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length, uint8_t* valid) {
    if (!h || !buffer || !valid || length < 12) return 0;
    ISOReader* r = R(h);
    const char* tape = std::getenv("PSX_CD_SOURCE_CLOCK_TAPE");
    // An empty variable counts as unset. When it is set, the image's own Q must be read
    // successfully even for an extent sector, which then overwrites it.
    if (tape && *tape) {
        if (!r->ReadSourceSubChannelQ(lba, buffer, valid)) return 0;
        if (in_extent(r, lba)) extent_q(r, lba, buffer);
    } else if (in_extent(r, lba)) {
        extent_q(r, lba, buffer);
    } else if (!r->ReadSubChannelQ(lba, buffer, valid)) {
        return 0;
    }
    *valid = 1;
    return 1;
}

int iso_read_cdda_subq(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length, uint8_t* valid) {
    if (!h || !buffer || !valid || length < 12) return 0;
    ISOReader* r = R(h);
    // This runs before the mod view is consulted, so a reader that is not open fails here even
    // when mod tracks would replace the result.
    if (!r->ReadSourceSubChannelQ(lba, buffer, valid)) return 0;
    const int mod_tracks = mod_cdda_tracks();
    if (mod_tracks != 0) {
        int g = 1;
        // The scan does not stop early: the highest-numbered track starting at or before `lba`
        // wins. Track 1 is pinned to 0. With track 2 at 5000 and track 3 at 9000, LBA 6000 gives
        // track 2 and a relative time of 1000 sectors.
        for (int n = 1; n <= mod_tracks; ++n) {
            const uint32_t st = n == 1 ? 0 : mod_cdda_start(n);
            if (st <= lba) g = n;
        }
        const bool audio = g != 1 && g <= mod_tracks;
        const uint32_t s = g == 1 ? 0 : mod_cdda_start(g);
        const bool idx1 = lba >= s;
        PS1::build_q(buffer, audio, g, idx1, idx1 ? lba - s : s - lba, lba);
    } else if (in_extent(r, lba)) {
        extent_q(r, lba, buffer);
    }
    *valid = 1;
    return 1;
}

uint32_t iso_sector_count(IsoHandle h) {
    if (!h) return 0;
    return mod_sector_count(R(h)->GetSectorCount());
}

// A null handle reports one track, although iso_sector_count reports no sectors for it.
int iso_track_count(IsoHandle h) {
    if (!h) return 1;
    return R(h)->TrackCount() + (mod_extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(IsoHandle h, int n) {
    if (!h) return 0;
    const uint32_t ext = mod_extent_start();
    if (ext != 0 && n == R(h)->TrackCount() + 1) return ext;
    return R(h)->TrackStartLBA(n);
}

// The extent has no pregap, so this equals its start.
uint32_t iso_track_pregap_lba(IsoHandle h, int n) {
    if (!h) return 0;
    const uint32_t ext = mod_extent_start();
    if (ext != 0 && n == R(h)->TrackCount() + 1) return ext;
    return R(h)->TrackPregapLBA(n);
}

int iso_track_is_audio(IsoHandle h, int n) { return h && R(h)->TrackIsAudio(n) ? 1 : 0; }

// A mod's count replaces the disc's whole view, so the extent's extra track is not added to it.
int iso_cdda_track_count(IsoHandle h) {
    const int m = mod_cdda_tracks();
    return m != 0 ? m : iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(IsoHandle h, int n) {
    if (mod_cdda_tracks() != 0) return mod_cdda_start(n);
    return iso_track_start_lba(h, n);
}

uint32_t iso_cdda_track_pregap_lba(IsoHandle h, int n) {
    if (mod_cdda_tracks() != 0) return mod_cdda_start(n);
    return iso_track_pregap_lba(h, n);
}

// In a mod's view track 1 is the data track and 2 to m are audio, matching the control byte
// iso_read_cdda_subq builds.
int iso_cdda_track_is_audio(IsoHandle h, int n) {
    const int m = mod_cdda_tracks();
    if (m != 0) return n >= 2 && n <= m ? 1 : 0;
    return iso_track_is_audio(h, n);
}

// Track number 0 asks the start hook for the length of the whole view.
uint32_t iso_cdda_sector_count(IsoHandle h) {
    if (mod_cdda_tracks() != 0) return mod_cdda_start(0);
    return iso_sector_count(h);
}

int iso_read_cdda_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length) {
    if (mod_cdda_tracks() == 0) return read_timed(h, lba, buffer, length, true);
    if (!h || !buffer || length < 2352) return 0;
    const uint64_t t0 = iso_hooks.span_begin ? iso_hooks.span_begin() : 0;
    uint32_t src = 0;
    int r = iso_hooks.read_cdda_sector ? iso_hooks.read_cdda_sector(lba, buffer, static_cast<uint32_t>(length), &src)
                                       : 0;
    // A redirected read goes straight to the image, past the extent and patch hooks. Its result is
    // folded to 1 or 0 so that the final test sees a plain success or failure.
    if (r == 2) r = R(h)->ReadRawSector(src, buffer) ? 1 : 0;
    if (iso_hooks.span_end) iso_hooks.span_end(16, t0, lba);
    return r == 1 ? 1 : 0;
}

}  // extern "C"
