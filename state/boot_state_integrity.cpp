// The check section of a save-state file: a CRC-32 of every section as stored, the identity of
// the disc in the drive (SHA-256 of its volume descriptor, SYSTEM.CNF and boot program) and the
// CRC-32 of the thumbnail written with it, sealed by a CRC-32 over the image header and the
// section itself. It travels last, under an id that older readers skip, so files stay readable
// both ways; a file without it (an earlier build's) loads unchecked. Emulation thread only.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/iso_reader_c.h"
#include "core/crc32.h"
#include "core/psx_sha256.h"
#include "exec/interp_bios_backend.h"
#include "state/boot_state_internal.h"

using namespace boot_state_detail;

namespace {

constexpr uint32_t kIntegrityVersion = 1;
constexpr size_t kFixedBytes = 48;  // version, thumbnail CRC, disc identity, count, seal

const char* section_name(uint32_t id) {
    static const char* const kNames[] = {
        "", "CPU", "main RAM", "scratchpad", "interrupt controller", "root counters", "guest clock", "GPU", "VRAM",
        "SPU", "SPU RAM", "CD-ROM drive", "DMA", "SIO", "dirty-RAM bitmap", "MDEC", "instruction cache",
        "mod arenas", "game started", "guest cycle scale", "", "SPU CD-audio ring", "mod snapshot",
        "interpreter checkpoint", "scheduler", "", "memory control", "raster wires", "GPU service wire",
        "root-counter source wire", "DMA source wire", "interrupt timing wire", "texture replacement tracking",
        "check", "device extras",
    };
    return id < sizeof kNames / sizeof kNames[0] && kNames[id][0] ? kNames[id] : "unknown";
}

struct Stored {
    uint32_t id;
    const uint8_t* payload;
    size_t len;
};

// Every section header of the image in order; false when the framing does not hold, with the
// player's words for it in `why` when given.
bool walk(const uint8_t* image, size_t size, uint32_t count, std::vector<Stored>& out, std::string* why = nullptr) {
    size_t off = BOOT_STATE_HEADER_BYTES;
    const auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (size - off < 16) return fail("the state file is cut short or its sections are damaged");
        const uint32_t id = get32(image + off);
        const uint64_t stored = get64(image + off + 8);
        off += 16;
        if (stored > size - off) return fail("the state file is cut short or its sections are damaged");
        out.push_back({id, image + off, (size_t)stored});
        off += (size_t)stored;
    }
    if (off == size) return true;
    // Bytes past the last section are not a cut: whole sections there mean the count is wrong,
    // anything else that the file was added to.
    const size_t more = size - off;
    for (size_t at = off; size - at >= 16 && get64(image + at + 8) <= size - at - 16;) {
        at += 16 + (size_t)get64(image + at + 8);
        if (at == size) return fail("the state file's section count is damaged");
    }
    return fail("the state file is too long: " + std::to_string(more) + (more == 1 ? " byte follows" : " bytes follow") +
                " its last section");
}

uint32_t seal_of(const uint8_t* header, const uint8_t* section, size_t len_without_seal) {
    return crc32_update(crc32_compute(header, BOOT_STATE_HEADER_BYTES), section, len_without_seal);
}

}  // namespace

namespace boot_state_detail {

bool disc_identity(uint8_t out[32]) {
    std::memset(out, 0, 32);
    IsoHandle iso = cdrom_has_disc() ? cdrom_route_media_handle() : nullptr;
    if (!iso) return false;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> buf(2048);
    if (iso_read_sector(iso, 16, buf.data(), buf.size())) psx_sha256_update(&ctx, buf.data(), buf.size());
    buf.assign(64 * 1024, 0);
    const uint64_t cnf = iso_read_file(iso, "SYSTEM.CNF", buf.data(), buf.size());
    psx_sha256_update(&ctx, buf.data(), (size_t)cnf);
    char boot[256] = "";
    if (cnf && psx_interp_system_cnf_boot_path(reinterpret_cast<const char*>(buf.data()), (size_t)cnf, boot, sizeof boot)) {
        // The program as the loader takes it: a header and at most main RAM's worth.
        buf.assign(2048u + 8u * 1024u * 1024u, 0);
        const uint64_t n = iso_read_file(iso, boot, buf.data(), buf.size());
        psx_sha256_update(&ctx, buf.data(), (size_t)n);
    }
    psx_sha256_final(&ctx, out);
    return true;
}

bool integrity_seal(uint8_t** image, size_t* size, uint32_t thumb_crc) {
    BootStateHeader h;
    std::vector<Stored> sections;
    if (!image || !*image || !header_read(*image, *size, &h) || !walk(*image, *size, h.section_count, sections) ||
        h.section_count >= 255)
        return false;
    const size_t len = kFixedBytes + 8 * sections.size();
    std::vector<uint8_t> sec(len, 0);
    put32(sec.data(), kIntegrityVersion);
    put32(sec.data() + 4, thumb_crc);
    disc_identity(sec.data() + 8);
    put32(sec.data() + 40, (uint32_t)sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
        put32(sec.data() + 44 + 8 * i, sections[i].id);
        put32(sec.data() + 48 + 8 * i, crc32_compute(sections[i].payload, sections[i].len));
    }
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(*image, *size + 16 + len));
    if (!grown) return false;
    *image = grown;
    put32(grown + 28, h.section_count + 1);  // the header counts the new section, and is sealed so
    put32(sec.data() + len - 4, seal_of(grown, sec.data(), len - 4));
    uint8_t* o = grown + *size;
    put32(o, kIntegrity), put32(o + 4, 0), put64(o + 8, len);
    std::memcpy(o + 16, sec.data(), len);
    *size += 16 + len;
    return true;
}

IntegrityResult integrity_check(const uint8_t* image, size_t size, uint32_t count, std::string* why, bool with_disc) {
    IntegrityResult r;
    std::vector<Stored> sections;
    if (!walk(image, size, count, sections, why)) {
        r.ok = false;
        return r;
    }
    if (sections.empty() || sections.back().id != kIntegrity) {
        for (const Stored& s : sections)
            if (s.id == kIntegrity) return *why = "the state's check section is out of place", r.ok = false, r;
        return r;  // an earlier build's file: nothing to check against
    }
    r.present = true;
    const Stored& c = sections.back();
    sections.pop_back();
    const uint8_t* d = c.payload;
    if (c.len < kFixedBytes || get32(d) != kIntegrityVersion || get32(d + 40) != sections.size() ||
        c.len != kFixedBytes + 8 * sections.size() || get32(d + c.len - 4) != seal_of(image, d, c.len - 4)) {
        *why = "the state's check section is damaged";
        r.ok = false;
        return r;
    }
    r.thumb_crc = get32(d + 4);
    for (size_t i = 0; i < sections.size(); ++i) {
        const uint32_t id = get32(d + 44 + 8 * i);
        if (id != sections[i].id || get32(d + 48 + 8 * i) != crc32_compute(sections[i].payload, sections[i].len)) {
            char t[128];
            std::snprintf(t, sizeof t, "the state is damaged: its %s section (%u) does not match its check",
                          section_name(sections[i].id), sections[i].id);
            *why = t;
            r.ok = false;
            return r;
        }
    }
    if (!with_disc) return r;
    uint8_t here[32];
    const bool disc_here = disc_identity(here);
    static const uint8_t kNone[32] = {};
    const bool disc_then = std::memcmp(d + 8, kNone, 32) != 0;
    if (disc_then != disc_here || std::memcmp(d + 8, here, 32) != 0) {
        *why = !disc_then  ? "the state was taken without a disc in the drive"
               : !disc_here ? "the state was taken with a disc in the drive, and none is in it now"
                            : "the state was taken on another disc (its SYSTEM.CNF or program differs from this one's)";
        r.ok = false;
    }
    return r;
}

}  // namespace boot_state_detail

extern "C" int boot_state_file_thumb_crc(const char* path, uint32_t* crc) {
    uint8_t* image = nullptr;
    size_t size = 0;
    std::string why;
    if (!crc || !boot_state_read_file_checked(path, &image, &size, &why)) return 0;
    BootStateHeader h;
    std::vector<Stored> sections;
    int found = 0;
    if (header_read(image, size, &h) && walk(image, size, h.section_count, sections) && !sections.empty() &&
        sections.back().id == kIntegrity && sections.back().len >= kFixedBytes) {
        *crc = get32(sections.back().payload + 4);
        found = 1;
    }
    std::free(image);
    return found;
}
