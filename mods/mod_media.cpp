// Donor media (see mod_media.h). Every check runs before the buffer is handed out; the SHA-256 is
// taken over the final bytes (after an N64 ROM's byte order is normalised), so one declared
// digest serves every dump order of the same ROM.
#include "mods/mod_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/psx_sha256.h"
#include "mods/mod_iso_walk.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// load_mod_media tests the declared size against these caps before a loader allocates a buffer of
// that size.
constexpr uint64_t kMode2Limit = 1051200000;  // 450,000 sectors of 2336 bytes
constexpr uint64_t kOtherLimit = 536870912;
constexpr uint32_t kRecord = 2336;
// Caps both the length of a file that ModMode2Disc::read returns and the directory size its path
// walk accepts: 16 MiB.
constexpr uint32_t kMaxRead = 16777216;

// Loaders throw from whatever depth they reach; load_mod_media catches the exception and hands its
// text to the caller as the error.
[[noreturn]] void fail(const char* why) { throw std::runtime_error(why); }

bool primary_descriptor(const uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1; }
// The logical block size is stored in both byte orders, so 2048 (0x0800) must appear as 00 08 and
// then 08 00.
bool block_2048(const uint8_t* d) { return d[128] == 0x00 && d[129] == 0x08 && d[130] == 0x08 && d[131] == 0x00; }

// Sectors of track 1, which must be a data track starting at LBA 0.
uint32_t data_track_sectors(const PS1::ISOReader& r) {
    // Zero doubles as the refusal value: both callers demand at least 17 sectors, so it never
    // passes as a length.
    if (r.TrackCount() < 1 || r.TrackIsAudio(1) || r.TrackStartLBA(1) != 0) return 0;
    // With more tracks, the data track ends where track 2's pregap begins, so the pregap is not
    // counted.
    return r.TrackCount() == 1 ? r.GetSectorCount() : r.TrackPregapLBA(2);
}

std::vector<uint8_t> load_mode2(const fs::path& path, uint64_t size) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) fail("cannot open Mode-2 donor disc");
    const uint32_t v = data_track_sectors(r);
    // Sector 16 holds the volume descriptor, so 17 sectors (39,712 bytes here) is the least that
    // lets the later read at that sector stay inside the buffer.
    if (v < 17 || size != uint64_t(v) * kRecord) fail("Mode-2 donor data-track size does not match");
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < v; lba++) {
        // Byte 15 of a raw sector is its mode. A Mode 2 subheader is recorded twice in a row, and
        // differing copies mean the sector is not intact XA data.
        if (!r.ReadRawSector(lba, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
            fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        // Drops the 12 sync and 4 header bytes; the remaining 2336 fill the record exactly.
        std::memcpy(out.data() + size_t(lba) * kRecord, raw + 16, kRecord);
    }
    const uint8_t* d = out.data() + 16 * kRecord + 8;
    // The volume's sector count must read the same in both byte orders. It may exceed the data
    // track's length but not fall short of it.
    if (!primary_descriptor(d) || mod_iso_le32(d + 80) != mod_iso_be32(d + 84) || mod_iso_le32(d + 80) < v ||
        !block_2048(d))
        fail("Mode-2 donor has an invalid ISO9660 volume");
    return out;
}

std::vector<uint8_t> load_disc(const fs::path& path, uint64_t size) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) fail("cannot open donor disc");
    uint8_t d[2048];
    // The descriptor is checked first, so a disc of another kind is refused before the full-size
    // buffer is allocated.
    read_disc_sector(r, 16, d);
    if (!primary_descriptor(d) || !block_2048(d)) fail("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t volume = mod_iso_le32(d + 80), w = data_track_sectors(r);
    if (w == 0 || volume != mod_iso_be32(d + 84) || volume < w || w < 17 || size != uint64_t(w) * 2048)
        fail("donor data-track size does not match");
    std::vector<uint8_t> out(static_cast<size_t>(size));
    for (uint32_t lba = 0; lba < w; lba++) read_disc_sector(r, lba, out.data() + size_t(lba) * 2048);
    return out;
}

std::vector<uint8_t> load_file(const fs::path& path, uint64_t size, bool rom) {
    std::error_code ec;
    const uint64_t actual = fs::file_size(path, ec);
    if (ec || actual != size) fail("donor file size does not match");
    // The multiple of four also keeps the swap loops below in range, since they touch up to out[i
    // + 3].
    if (rom && (size < 64 || size > 67108864 || size % 4 != 0)) fail("invalid N64 ROM size");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    // The extra fgetc must hit the end of the file, which catches a file that grew after its size
    // was taken.
    if (!f || std::fread(out.data(), 1, out.size(), f.get()) != out.size() || std::fgetc(f.get()) != EOF)
        fail("cannot read complete donor file");
    if (!rom) return out;
    static const uint8_t kBig[4] = {0x80, 0x37, 0x12, 0x40}, kSwapped[4] = {0x37, 0x80, 0x40, 0x12},
                         kLittle[4] = {0x40, 0x12, 0x37, 0x80};
    if (std::memcmp(out.data(), kBig, 4) == 0) return out;
    if (std::memcmp(out.data(), kSwapped, 4) == 0) {
        // Swaps each pair of bytes: 37 80 40 12 becomes 80 37 12 40.
        for (size_t i = 0; i < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    } else if (std::memcmp(out.data(), kLittle, 4) == 0) {
        // Reverses each group of four: 40 12 37 80 becomes 80 37 12 40.
        for (size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
    } else {
        fail("unrecognized N64 ROM byte order");
    }
    return out;
}

// The user data of record n, or null when the record lies outside the view.
const uint8_t* user_data(const ModMode2Disc& disc, uint64_t n) {
    return n < disc.size / kRecord ? disc.data + n * kRecord + 8 : nullptr;
}

// Bit 0x20 of the submode byte marks Form 2. There is no bounds check here, so callers must first
// know that record n exists.
bool form1(const ModMode2Disc& disc, uint64_t n) { return !(disc.data[n * kRecord + 2] & 0x20); }

bool sectors_inside(const ModMode2Disc& disc, uint32_t lba, uint32_t length) {
    // Rounds the length up to whole sectors (2049 bytes need 2) and adds in 64 bits, so a large
    // LBA cannot wrap past the test.
    return uint64_t(lba) + (uint64_t(length) + 2047) / 2048 <= disc.size / kRecord;
}

}  // namespace

void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        // User data follows the 16-byte sync and header in Mode 1, and a further 8-byte subheader
        // in Mode 2.
        if (raw[15] == 1)
            std::memcpy(out, raw + 16, 2048);
        else if (raw[15] == 2)
            std::memcpy(out, raw + 24, 2048);
        else
            fail("donor volume contains a non-data sector");
        return;
    }
    // Reached when no raw sector can be had; the reader is then asked for the 2048 bytes directly.
    if (!reader.ReadSector(lba, out)) fail("cannot read donor volume sector");
}

bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                    std::shared_ptr<const std::vector<uint8_t>>& out, std::string& error) {
    // Cleared first, so a failed load leaves a null buffer rather than an earlier one.
    out.reset();
    error.clear();
    try {
        const uint64_t limit = format == "psx-mode2" ? kMode2Limit : kOtherLimit;
        // The digest is compared as text further down, so it must already be in lower case.
        if (size < 1 || size > limit || !is_lowercase_sha256(sha256)) fail("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (format == "psx-mode2")
            bytes = load_mode2(path, size);
        else if (format == "psx-disc")
            bytes = load_disc(path, size);
        else if (format == "n64-rom" || format == "file")
            bytes = load_file(path, size, format == "n64-rom");
        else
            fail("unsupported donor media format");
        uint8_t d[32];
        psx_sha256_compute(bytes.data(), bytes.size(), d);
        if (hex_bytes(std::string_view(reinterpret_cast<const char*>(d), 32)) != sha256)
            fail("donor SHA-256 does not match");
        // The buffer is published after the digest matches and is const from then on.
        out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool ModMode2Disc::find(const std::string& path, uint32_t& lba, uint32_t& size) const {
    lba = size = 0;
    if (!data || this->size % kRecord != 0 || this->size < 17ull * kRecord || path.empty()) return false;
    const uint8_t* pvd = user_data(*this, 16);
    if (!primary_descriptor(pvd)) return false;
    ModIsoEntry entry;
    // The root directory's record is embedded in the descriptor at offset 156; its extent and size
    // lie 2 and 10 bytes into it.
    entry.lba = mod_iso_le32(pvd + 158), entry.size = mod_iso_le32(pvd + 166);
    ModIsoRules rules;
    rules.bounded_window = rules.both_orders = rules.refuse_dots = true;
    rules.max_directory_bytes = kMaxRead;
    rules.sector_limit = this->size / kRecord;
    const bool found = mod_iso_walk(path, entry, rules, [&](uint32_t at, uint8_t* out) {
        // The order matters: user_data proves the record exists before form1 reads its subheader.
        if (!user_data(*this, at) || !form1(*this, at)) return false;
        std::memcpy(out, user_data(*this, at), 2048);
        return true;
    });
    // An empty file counts as not found. The form of the file's own sectors is not tested here, so
    // find can locate a file that read refuses.
    if (!found || entry.directory || entry.size == 0 || !sectors_inside(*this, entry.lba, entry.size)) return false;
    lba = entry.lba, size = entry.size;
    return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<uint8_t>& out) const {
    out.clear();
    uint32_t lba = 0, length = 0;
    if (!find(path, lba, length) || length > kMaxRead) return false;
    std::vector<uint8_t> bytes(length);
    for (uint32_t at = 0; at < length; at += 2048) {
        const uint64_t n = lba + at / 2048;
        if (!form1(*this, n)) return false;
        // The last sector gives just the remainder: 5000 bytes copy as 2048, 2048 and 904.
        std::memcpy(bytes.data() + at, user_data(*this, n), std::min<uint32_t>(2048, length - at));
    }
    out = std::move(bytes);
    return true;
}

}  // namespace AmbertideV4
