// Required original disc check. The layout fingerprint is checked before the content digest so a
// wrong layout is refused without reading the whole image; the content digest of a CHD is taken
// over its decoded raw sectors, since its file bytes depend on the compressor.
#include "host/disc/required_disc.h"
#include "core/state_contents.h"
#include "host/disc/disc_state.h"

#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "core/psx_sha256.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace AmbertideV4 {

// The list is built on the first call, so it can be used from any start-up code whatever the order
// of static initialisation. Callers fill it through the reference. While this list and the
// fingerprint list are both empty, every disc is accepted.
std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

static std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Changes ASCII letters only and ignores the locale, so .CHD and .chd compare equal on any system.
static std::string lower_ext(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

// An empty path counts as success with an empty digest, so a caller that needs a real digest must
// rule that out itself. On failure the digest stays empty and the reason goes to error, if given.
bool disc_content_sha256(const fs::path& path, std::string& digest, std::string* error) {
    digest.clear();
    if (path.empty()) return true;
    const DiscPathResolution r = resolve_disc_path(path);
    uint8_t out[32];
    // The resolved mount file decides the branch, not the path that was passed in.
    if (lower_ext(r.mount) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(r.mount.string())) {
            if (error) *error = "cannot decode image fingerprint: " + r.mount.string();
            return false;
        }
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t raw[2352];
        const uint32_t count = reader.GetSectorCount();
        // Sectors go into one running hash in ascending order, 2352 bytes each, so an image of
        // 300000 sectors hashes 705600000 bytes without being held in memory. One unreadable
        // sector fails the whole digest.
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadRawSector(lba, raw)) {
                if (error) *error = "cannot finish decoding image fingerprint: " + r.mount.string();
                return false;
            }
            psx_sha256_update(&ctx, raw, sizeof raw);
        }
        psx_sha256_final(&ctx, out);
    } else {
        const PsxFileHashResult h = psx_sha256_file(r.data_file, out);
        if (h == PSX_FILE_HASH_OPEN_FAILED) {
            if (error) *error = "cannot fingerprint image: " + r.data_file.string();
            return false;
        }
        if (h != PSX_FILE_HASH_OK) {
            if (error) *error = "cannot finish fingerprinting image: " + r.data_file.string();
            return false;
        }
    }
    digest = hex(out, sizeof out);
    return true;
}

// An exact text comparison: the digests computed here are lower-case hex, so listed values must be
// too.
static bool listed(const std::vector<std::string>& list, const std::string& value) {
    for (const std::string& s : list)
        if (s == value) return true;
    return false;
}

// An empty list switches its check off; when both are filled, both must pass. reason is written
// only on refusal.
bool required_disc_content_matches(const fs::path& path, const std::vector<std::string>& digests, std::string* reason,
                                   const std::vector<std::string>& fingerprints) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (digests.empty() && fingerprints.empty()) return true;
    if (!fingerprints.empty()) {
        static const char* kCannotVerifyLayout =
            "Cannot verify the required original disc layout. Select the original supported disc image.";
        if (path.empty()) return refuse(kCannotVerifyLayout);
        PS1::ISOReader reader;
        uint8_t pvd[2048];
        // Sector 16 holds the ISO 9660 primary volume descriptor: type 1, the text CD001, then
        // version 1. The order of the tests matters, as pvd has no contents until ReadSector has
        // succeeded.
        if (!reader.Open(resolve_disc_path(path).mount.string()) || !reader.ReadSector(16, pvd) || pvd[0] != 1 ||
            std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1)
            return refuse(kCannotVerifyLayout);
        if (!listed(fingerprints, disc_toc_fingerprint(reader)))
            return refuse("Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
        // With no digests listed the layout alone decides, and the slow read of the whole image is
        // skipped.
        if (digests.empty()) return true;
    }
    static const char* kCannotVerify = "Cannot verify the required original disc. ";
    static const char* kSelect = "Select the original supported disc image.";
    if (path.empty()) return refuse(std::string(kCannotVerify) + kSelect);
    std::string digest, error;
    if (!disc_content_sha256(path, digest, &error))
        return refuse(std::string(kCannotVerify) + (error.empty() ? kSelect : error));
    if (listed(digests, digest)) return true;
    // The computed digest is put in the message so it can be compared with the accepted list.
    return refuse("Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " +
                  digest);
}

// The lists must be filled before this is called, or the disc passes unchecked.
bool required_original_disc_matches(const fs::path& path, std::string* reason) {
    return required_disc_content_matches(path, required_disc_sha256(), reason, required_disc_fps());
}

}  // namespace AmbertideV4

// Building the table calls both accessors, which creates the lists if nothing has used them yet.
const PsxStateRecord* disc_required_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("required_disc.sha256", AmbertideV4::required_disc_sha256(), PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("required_disc.fingerprints", AmbertideV4::required_disc_fps(), PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
